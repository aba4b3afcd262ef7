/*
 * Checks the script assembler, its opcode table and the disassembler against bytes and messages
 * written out by hand, then against each other by round trips. Sources go through `compile`, which
 * gives the whole script, or `body`, which checks and drops the 8-byte header so that a case lists
 * instruction bytes alone. The first tests fix what the assembler writes, prints and throws; the
 * disassembler tests then lean on it, turning bytes into source and assembling that again. Random
 * rounds use fixed seeds, so a failing round comes back on the next run.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "TestUtil.h"
#include "assembler/Assembler.h"
#include "assembler/Disassembler.h"
#include "assembler/OpcodeTable.h"
#include "stream/MemoryStream.h"

using namespace quill;

namespace {

// Reads two digits per byte and skips spaces between them, so "4F 42" gives 0x4F, 0x42. The digits
// of a pair must stand together, because the index moves on by two after each byte.
Bytes hex(std::string_view text)
{
    Bytes out;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        out.push_back(std::uint8_t(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
        i += 2;
    }
    return out;
}

// Appends characters as raw bytes, so an expected script can mix `hex` with readable names. A
// literal ends at its first zero byte here; zeros have to come from `hex`. The left side is taken
// by value, so adding to a named constant leaves that constant as it was.
Bytes operator+(Bytes a, std::string_view b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The whole compiled script of a source.
Bytes compile(const std::string& source, const Translate* translate = nullptr)
{
    MemoryStream in(toBytes(source));
    MemoryStream out;
    // A new assembler for each call, so no label or table carries over from one case to the next.
    Assembler assembler;
    assembler.setTranslate(translate);
    assembler.assemble(in, out);
    return out.data();
}

// The instructions of a compiled script, after checking its header.
Bytes body(const std::string& source, const Translate* translate = nullptr)
{
    Bytes script = compile(source, translate);
    EXPECT_GE(script.size(), 8u);
    EXPECT_EQ(Bytes(script.begin(), script.begin() + 4), hex("4F 42 4A 00"));
    // The length field is little-endian and counts the header too: a script without instructions
    // holds 8 here, not 0.
    EXPECT_EQ(le32(script.data() + 4), script.size());
    return Bytes(script.begin() + 8, script.end());
}

Translate sampleTable()
{
    Translate t;
    // The line ending is CR LF on purpose: the assembler drops the CR, so TEXT $greet is expected
    // as the 6 bytes "Hi\nyou" with length 8, the closing 20 0A included.
    t.table()["greet"] = "Hi\r\nyou";
    t.table()["op_s_0012nag0_1"] = "Yes";
    t.table()["cafe"] = "caf\xC3\xA9";
    return t;
}

}  // namespace

// A key operand decides which of the later ones are written: FADE_IN 7, 30 gives 56 07 1E 00,
// while FADE_IN 8, 30 stops after 56 08. Numbers keep only their low bits, so flag $65537 becomes
// 01 00 and OPTION_SHOW 256 becomes 00. Spaces outside quotes vanish, which turns OPTION_SHOW 1 2
// into the single number 12, written 0C.
TEST(Assembler, EncodesInstructionsAsTheirSignaturesSay)
{
    struct Case {
        const char* source;
        Bytes bytes;
    };
    // Spliced into the MUSIC row, where its 12 characters follow the length 0C 00.
    const Bytes bgm = toBytes("bgm_1003.adx");
    const Case cases[] = {
        {"RETURN", hex("15")},
        {"15", hex("15")},
        {"return", hex("15")},
        {"  RETURN 5  ", hex("15")},  // arguments left over are ignored
        {"TEXT \"\\n\"", hex("01 03 00 0A 20 0A")},
        {"CHARA_SUIT 0, 2, 4", hex("35 00 02 00 04")},
        {"CHARA_SUIT 2", hex("35 02")},
        {"CHARA_SUIT 1, 7", hex("35 01 07 00")},
        {"MUSIC 1, 30, 0", hex("5E 01 1E 00 00 00")},
        {"MUSIC 0, \"bgm_1003.adx\", 30, 0", hex("5E 00 0C 00") + bgm + hex("1E 00 00 00")},
        {"FLAG_SET $9, =, 1", hex("60 09 00 00 01 00")},
        {"FLAG_SET $65537, |=, -64", hex("60 01 00 07 C0 FF")},
        {"JUMP_IF $316, ==, 1, here\n:here", hex("12 3C 01 01 01 00 00 00")},
        {"JUMP_IF $2, >=, +3, here\n:here", hex("12 02 00 05 03 00 00 00")},
        {"FADE_IN 8, 30", hex("56 08")},
        {"FADE_IN 7, 30", hex("56 07 1E 00")},
        {"fade_out 0, 5", hex("57 00 05 00")},
        {"CHARA_PUT 0, 1, 2, 3, 4, 5", hex("32 00 01 00 02 03 00 04 05 00")},
        {"CHARA_PUT 1, 1, 2, 3, 4, 9, 5", hex("32 01 01 00 02 03 00 04 09 00 05 00")},
        {"TALKER 0, 5, 6", hex("3D 00 05 00 06 00")},
        {"TALKER 3, 6", hex("3D 03 06 00")},
        {"TALKER 4, 6", hex("3D 04")},
        {"59 3, 1, 2", hex("59 03")},
        {"59 4, 1, 2", hex("59 04 01 00 02 00")},
        {"5D 2, 7, 8", hex("5D 02 07 00")},
        {"6C", hex("6C")},
        {"PROGRESSION? 2", hex("78 02 00")},
        {"progression? 2", hex("78 02 00")},
        {"TEXT_ID 139, 6", hex("77 8B 00 06 00")},
        {"63 -1", hex("63 FF FF")},
        {"63 65535", hex("63 FF FF")},
        {"OPTION_SHOW 256", hex("1D 00")},
        {"OPTION_SHOW 1 2", hex("1D 0C")},
        {"VOICE \"a,b\"", hex("03 03 00") + "a,b"},
        {"VOICE a b", hex("03 02 00") + "ab"},
        {"VOICE x\"y\"z", hex("03 03 00") + "xyz"},
        {"VOICE 'it\"s'", hex("03 04 00") + "it\"s"},
        {"VOICE \"a\\\"b\"", hex("03 04 00") + "a\\\"b"},
        {"VOICE \"t\\tx\\r\\q\"", hex("03 06 00") + "t\tx\r\\q"},
        {"VOICE \"open, ended", hex("03 0B 00") + "open, ended"},
        {"VOICE \"\"", hex("03 00 00")},
        {"TEXT $greet", hex("01 08 00") + "Hi\nyou" + hex("20 0A")},
        {"TEXT $cafe", hex("01 07 00") + "caf\xC3\xA9" + hex("20 0A")},
        {"TITLE greet", hex("75 07 00") + "greet" + hex("20 0A")},
        {"OPTION_ADD 0, 1, $op_s_0012nag0_1, l\n:l", hex("11 00 01 00 05 00") + "Yes" + hex("20 0A 00 00")},
        {"OPTION_ADD 1, 5, 6, 7, x, l\n:l", hex("11 01 05 00 06 00 07 00 03 00") + "x" + hex("20 0A 00 00")},
        {"BG_PRELOAD 0, \"bg.gim\", 3", hex("38 00 06 00") + "bg.gim" + hex("03 00")},
        {"BG_PRELOAD 1, \"bg.gim\"", hex("38 01 06 00") + "bg.gim"},
        {"BG_PRELOAD 2", hex("38 02")},
        {"OBJ_PRELOAD 0, o, 1, 2", hex("3C 00 01 00") + "o" + hex("01 02 00")},
        {"BACKGROUND 0, b, 1, 2, 3, 4, 5", hex("36 00 01 00") + "b" + hex("01 02 00 03 00 04 00 05 00")},
        {"BACKGROUND 1, b, 1, 2, 3, 4, 5", hex("36 01 01 00") + "b" + hex("01 02 00 03 00")},
    };
    // One table serves all the rows; only arguments written as $id look into it. TITLE greet,
    // without the dollar sign, stays the word "greet".
    Translate table = sampleTable();
    // The source is streamed into the failure message, since the line number alone would not tell
    // which row failed.
    for (const Case& c : cases) EXPECT_EQ(body(c.source, &table), c.bytes) << c.source;
}

TEST(Assembler, QuotedPartsUnescapeOnlyLineFeedReturnAndTab)
{
    // Inside quotes \n, \r and \t become their control characters; a backslash before any other
    // character stays, with that character, and the pair is done: its second character never
    // starts another escape. Outside quotes a backslash is an ordinary character.
    struct Case {
        const char* argument;
        Bytes bytes;
    };
    // Raw strings, so the backslashes are those the assembler sees. In the last row the first
    // backslash and the quote stand outside quotes: the backslash is written as 5C, the quote
    // opens a part, and \n inside it becomes 0A, giving 5C 0A. In "\\\n" the first two backslashes
    // form a finished pair, so the third starts the line feed: 5C 5C 0A.
    const Case cases[] = {
        {R"("\n")", hex("0A")},
        {R"("\r")", hex("0D")},
        {R"("\t")", hex("09")},
        {R"("\\")", hex("5C 5C")},
        {R"("\"")", hex("5C 22")},
        {R"("\'")", hex("5C 27")},
        {R"('\'')", hex("5C 27")},
        {R"('\"')", hex("5C 22")},
        {R"("\q")", hex("5C 71")},
        {R"("\N")", hex("5C 4E")},
        {R"("\0")", hex("5C 30")},
        {R"("a\\nb")", hex("61 5C 5C 6E 62")},
        {R"("\\\n")", hex("5C 5C 0A")},
        {R"("\\\\")", hex("5C 5C 5C 5C")},
        {R"("\\t\t")", hex("5C 5C 74 09")},
        {R"("n\")", hex("6E 5C 22")},  // the escaped quote leaves the part open to the end
        {R"("x\)", hex("78 5C")},
        {R"(\n)", hex("5C 6E")},
        {R"(\"\n")", hex("5C 0A")},
    };
    // Each argument goes through VOICE and through TEXT, which must unescape alike and differ only
    // in the ending.
    for (const Case& c : cases) {
        // Two bytes of room that putLe16 overwrites, first for VOICE and then for TEXT.
        Bytes length = hex("00 00");
        putLe16(length.data(), std::uint16_t(c.bytes.size()));
        EXPECT_EQ(body(std::string("VOICE ") + c.argument), hex("03") + length + c.bytes) << c.argument;
        // The length of a TEXT includes its closing 20 0A, hence two more than the argument's own
        // bytes.
        putLe16(length.data(), std::uint16_t(c.bytes.size() + 2));
        EXPECT_EQ(body(std::string("TEXT ") + c.argument), hex("01") + length + c.bytes + hex("20 0A")) << c.argument;
    }
}

// Jumps are signed 16-bit distances from the end of the jump instruction. In the first script
// RETURN is at 8, JUMP at 9 to 12 and CALL at 12 to 15; `top` is 8, so CALL holds 8 - 15 = -7,
// written F9 FF. In the second, JUMP ends at 11 and the last `:a` is at 12, which gives 1.
TEST(Assembler, ResolvesLabelsBothWaysAndKeepsLastDefinition)
{
    // JUMP just before its label is 0; a backward CALL counts from the end of its instruction.
    EXPECT_EQ(body(":top\nRETURN\nJUMP next\n:next\nCALL top\n"), hex("15 13 00 00 14 F9 FF"));
    // Labels are case-sensitive and a later definition wins.
    EXPECT_EQ(body(":a\nJUMP a\n:A\nRETURN\n:a\n"), hex("13 01 00 15"));
    // Each script has its own labels.
    Assembler assembler;
    // Both scripts go through the same assembler: the label of the first must be unknown in the
    // second, and line counting must start again at 1.
    MemoryStream first(toBytes(":x\nJUMP x\n")), second(toBytes("JUMP x\n")), out1, out2;
    assembler.assemble(first, out1);
    EXPECT_THROW_MSG(assembler.assemble(second, out2), "Undefined label 'x' at line 1");
}

TEST(Assembler, EmptySourceIsTheHeaderAlone)
{
    EXPECT_EQ(compile(""), hex("4F 42 4A 00 08 00 00 00"));
    // Lines of spaces, tabs and carriage returns count as blank, so a source with Windows line
    // endings needs no special treatment.
    EXPECT_EQ(compile("\n  \r\n\t\r\n"), hex("4F 42 4A 00 08 00 00 00"));
    // Labels write nothing either.
    EXPECT_EQ(compile(":only\n"), hex("4F 42 4A 00 08 00 00 00"));
}

// These problems are printed but do not stop the assembly: a number that can't be read is written
// as 0, and an unknown id is written as the text itself with its dollar sign. 63 -2147483648
// prints nothing, because it fits a 32-bit integer; its low 16 bits just happen to be zero. One
// more than 2147483647 does not fit and is reported.
TEST(Assembler, PrintsItsMessagesAndGoesOn)
{
    struct Case {
        const char* source;
        Bytes bytes;
        const char* printed;
    };
    const Case cases[] = {
        {"63 abc", hex("63 00 00"), "Failing to convert: 63 abc (abc)\n"},
        {"63", hex("63 00 00"), "Failing to convert: 63 ()\n"},
        {"63 2147483648", hex("63 00 00"), "Failing to convert: 63 2147483648 (2147483648)\n"},
        {"63 +-1", hex("63 00 00"), "Failing to convert: 63 +-1 (+-1)\n"},
        {"63 -2147483648", hex("63 00 00"), ""},
        {"FLAG_SET $x, =, 1", hex("60 00 00 00 01 00"), "Failing to convert: FLAG_SET $x, =, 1 ($x)\n"},
        {"TEXT $missing", hex("01 0A 00") + "$missing" + hex("20 0A"), "Can't map 'missing'\n"},
        {"TEXT $", hex("01 03 00") + "$" + hex("20 0A"), "Can't map ''\n"},
    };
    Translate table = sampleTable();
    for (const Case& c : cases) {
        // googletest allows one capture of standard output at a time, so each round must end its
        // capture before the next begins.
        testing::internal::CaptureStdout();
        // Kept in a variable so that the bytes are compared after the capture has ended; a failure
        // message printed earlier would land in the captured text.
        Bytes got = body(c.source, &table);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed) << c.source;
        EXPECT_EQ(got, c.bytes) << c.source;
    }
    // Without a table every id is missing.
    testing::internal::CaptureStdout();
    EXPECT_EQ(body("TEXT $greet"), hex("01 08 00") + "$greet" + hex("20 0A"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Can't map 'greet'\n");
}

TEST(Assembler, StopsOnErrorsWithTheLine)
{
    struct Case {
        const char* source;
        const char* error;
        // Only a missing parameter prints a line before it throws; the other errors must leave
        // standard output empty.
        const char* printed;
    };
    const Case cases[] = {
        {"RETURN\nFOO 1", "Unknown instruction 'FOO' at line 2", ""},
        {"02", "Unknown instruction '02' at line 1", ""},
        {"TEXT\t\"x\"", "Unknown instruction 'TEXT\t\"x\"' at line 1", ""},
        {"JUMP_IF $1", "Missing parameter 1 at line 1", "failing reading param(1) at (JUMP_IF $1)\n"},
        {"\n CHARA_PUT 1, 1, 2, 3, 4 ", "Missing parameter 5 at line 2",
         "failing reading param(5) at (CHARA_PUT 1, 1, 2, 3, 4)\n"},
        {"FLAG_SET 9, =, 1", "Flag operand '9' must start with '$' at line 1", ""},
        {"FLAG_SET , =, 1", "Flag operand '' must start with '$' at line 1", ""},
        {"FLAG_SET $1, ==, 1", "Unknown assignment operator '==' at line 1", ""},
        {"JUMP_IF $1, =, 1, x", "Unknown comparison operator '=' at line 1", ""},
        {"RETURN\nCALL nowhere", "Undefined label 'nowhere' at line 2", ""},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        EXPECT_THROW_MSG(compile(c.source), c.error);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed) << c.source;
    }
    Assembler assembler;
    // Asked directly, outside a script, the lookup has no line to name, so the message ends after
    // the instruction.
    EXPECT_THROW_MSG(assembler.opcodeOf("NOPE"), "Unknown instruction 'NOPE'");
    EXPECT_EQ(assembler.opcodeOf("Text"), 1);
    // A line without an output stream to write to: before any script, and after one is done.
    EXPECT_THROW_MSG(assembler.assembleLine("RETURN"), "Can't write");
    // `out` outlives the calls below, so their refusal shows that the assembler let go of the
    // stream when `assemble` ended, not that the stream is gone.
    MemoryStream source(toBytes("RETURN\n")), out;
    assembler.assemble(source, out);
    EXPECT_THROW_MSG(assembler.assembleLine("RETURN"), "Can't write");
    EXPECT_THROW_MSG(assembler.finish(), "Can't write");
}

TEST(Assembler, RefusesLabelsOutOfJumpRangeAndOverlongTexts)
{
    // JUMP ends at 11; a VOICE with n name bytes takes 3 + n, so the label lands at 11 + 3 + n.
    auto forward = [](std::size_t n) { return "JUMP far\nVOICE " + std::string(n, 'a') + "\n:far\n"; };
    // The largest forward jump: the label is at 11 + 3 + 32764 = 32778 and the JUMP ends at 11, so
    // the distance is 32767, or 0x7FFF. One more byte in the name makes 32768, which a signed
    // 16-bit operand can't hold.
    Bytes ok = compile(forward(32764));
    // The operand starts at 9, after the 8-byte header and the opcode.
    EXPECT_EQ(le16(ok.data() + 9), 0x7FFF);
    EXPECT_THROW_MSG(compile(forward(32765)), "Label 'far' is too far for a jump (32768 bytes) at line 1");
    // Backward: the label is at 8, the JUMP ends at 8 + 3 + n + 3.
    auto backward = [](std::size_t n) { return ":back\nVOICE " + std::string(n, 'a') + "\n\nJUMP back\n"; };
    // The farthest backward jump: 8 - (8 + 3 + 32762 + 3) = -32768, one step farther than a
    // forward one can go.
    Bytes ok2 = compile(backward(32762));
    // The JUMP is the last instruction, so its operand is the script's last two bytes.
    EXPECT_EQ(le16(ok2.data() + ok2.size() - 2), 0x8000);
    EXPECT_THROW_MSG(compile(backward(32763)), "Label 'back' is too far for a jump (-32769 bytes) at line 4");

    // The length field has 16 bits, so 65535 bytes is the longest string; the script is then the
    // header, the opcode with its length, and the string.
    EXPECT_EQ(compile("VOICE " + std::string(65535, 'v')).size(), 8u + 3 + 65535);
    EXPECT_THROW_MSG(compile("RETURN\nVOICE " + std::string(65536, 'v')),
                     "String of 65536 bytes is too long at line 2");
    // A TEXT has room for two bytes fewer, since its length also covers the closing 20 0A: 65533 +
    // 2 = 65535. The error reports the length without them.
    EXPECT_EQ(compile("TEXT " + std::string(65533, 't')).size(), 8u + 3 + 65533 + 2);
    EXPECT_THROW_MSG(compile("TEXT " + std::string(65534, 't')), "Text of 65534 bytes is too long at line 1");
}

TEST(OpcodeTable, HoldsSeventyTwoOpcodesWithHexAliases)
{
    const OpcodeTable& table = OpcodeTable::instance();
    EXPECT_EQ(table.opcodeCount(), 72u);
    std::size_t named = 0;
    // Walks all 256 byte values, so an alias for an undefined opcode is caught as well as a
    // missing one.
    for (int op = 0; op < 256; ++op) {
        const OpcodeInfo* info = table.info(op);
        char alias[3];
        std::snprintf(alias, sizeof alias, "%02X", op);
        EXPECT_EQ(table.lookup(alias).has_value(), info != nullptr) << alias;
        if (info && !info->mnemonic.empty()) {
            ++named;
            // Looking the name up must lead back to the same opcode, so two opcodes sharing a
            // mnemonic would fail here.
            EXPECT_EQ(table.lookup(info->mnemonic), op);
        }
    }
    // The list holds a hex alias for each opcode and, next to it, the mnemonic of those that have
    // one.
    EXPECT_EQ(table.mnemonics().size(), 72u + named);
    EXPECT_EQ(table.lookup("6c"), 0x6C);
    EXPECT_EQ(table.displayName(0x78), "PROGRESSION?");
    // An opcode without a mnemonic is shown by its hex alias, which the assembler accepts in its
    // place.
    EXPECT_EQ(table.displayName(0x6C), "6C");
}

TEST(Disassembler, WritesSourceThatReassemblesExactly)
{
    const std::string source =
        ":start\n"
        "TEXT_ID 139, 6\n"
        "VOICE \"dmy1176100010\"\n"
        "TEXT \"Say \\\"hi\\\"\\n\\\\n and 'bye'\\t\\r\"\n"
        "JUMP_IF $316, ==, 1, end\n"
        "MUSIC 0, \"bgm_1003.adx\", 30, -1\n"
        "FLAG_SET $9, %=, 3\n"
        "OPTION_ADD 1, 1, 2, 3, \"Go\", start\n"
        "63 1\n"
        "JUMP end\n"
        ":end\n";
    Bytes script = compile(source);
    // Label names are lost in the bytes, so the disassembler makes them from the offset in hex,
    // header included: `end` lies at 116, hence label_0074. The text shows how quotes are written:
    // a double quote goes in single quotes and a literal backslash stands outside quotes, because
    // inside double quotes a backslash before a quote would stay in the text.
    const std::string expected =
        ":label_0008\n"
        "  TEXT_ID        139, 6\n"
        "  VOICE          \"dmy1176100010\"\n"
        "  TEXT           \"Say \"\\'\"'\"hi\"\\'\"'\"\\n\"\\\\\"n and 'bye'\\t\\r\"\n"
        "  JUMP_IF        $316, ==, 1, label_0074\n"
        "  MUSIC          0, \"bgm_1003.adx\", 30, -1\n"
        "  FLAG_SET       $9, %=, 3\n"
        "  OPTION_ADD     1, 1, 2, 3, \"Go\", label_0008\n"
        "  63             1\n"
        "  JUMP           label_0074\n"
        ":label_0074\n";
    std::string disassembly = Disassembler::disassemble(script);
    EXPECT_EQ(disassembly, expected);
    // The source text may differ from the first one; the bytes may not.
    EXPECT_EQ(compile(disassembly), script);
}

TEST(Disassembler, EveryOpcodeRoundTrips)
{
    // One instruction per opcode, with keys that open each group, and once more with keys that
    // close them.
    std::string source;
    for (std::uint8_t key : {0, 1, 2, 3, 7, 9}) {
        for (int op = 0; op < 256; ++op) {
            const OpcodeInfo* info = OpcodeTable::instance().info(op);
            if (!info) continue;
            source += OpcodeTable::instance().displayName(op);
            std::string sep = " ";
            int n = 0;
            // No key has been read yet; 255 stands in until a K operand sets it, and the groups
            // after it are judged by that value.
            std::uint8_t lineKey = 255;
            // Writes one operand of the kind the letter asks for. The values contain the position
            // `n`, so neighbouring operands of one kind differ.
            auto argument = [&](char c) {
                std::string arg;
                switch (c) {
                    case 'K':
                        // Remembers the key for the rest of this instruction, since it decides
                        // which groups follow.
                        arg = std::to_string(key), lineKey = key;
                        break;
                    case '1':
                        // Stays within one byte, up to 255, while an instruction has fewer than 56
                        // operands.
                        arg = std::to_string(200 + n);
                        break;
                    case '2':
                        arg = std::to_string(-1000 + n);
                        break;
                    case 'F':
                        arg = "$" + std::to_string(4000 + n);
                        break;
                    case 'J':
                        arg = "<=";
                        break;
                    case 'O':
                        arg = "&=";
                        break;
                    case 'S':
                        // A double quote inside single quotes, so the disassembler has to choose
                        // its quoting with care.
                        arg = "'f\"ile_" + std::to_string(n) + "'";
                        break;
                    case 'T':
                        arg = "\"line\\none, \\\\" + std::to_string(n) + "\"";
                        break;
                    case 'A':
                        arg = "lab" + std::to_string(op % 3);
                        break;
                }
                source += sep + arg;
                sep = ", ";
                ++n;
            };
            // An item is either a single operand or a group that counts only for certain keys. A
            // closed group adds no arguments, just as the assembler reads none for it.
            for (const SignatureItem& item : info->items) {
                if (item.letter)
                    argument(item.letter);
                else if (item.holds(lineKey))
                    for (char c : item.letters) argument(c);
            }
            source += "\n";
            // The same three labels are defined again in each round and the last definition wins,
            // so the jumps of the early rounds reach forward into the last one.
            if (op % 7 == 0) source += ":lab" + std::to_string(op % 3) + "\n";
        }
    }
    Bytes script = compile(source);
    std::string disassembly = Disassembler::disassemble(script);
    EXPECT_EQ(compile(disassembly), script);
    EXPECT_EQ(Disassembler::disassemble(compile(disassembly)), disassembly);
}

TEST(Disassembler, QuotedTextsSplitBackToTheSameBytes)
{
    std::mt19937 rng(5);
    for (int round = 0; round < 2000; ++round) {
        std::string bytes(rng() % 12, '\0');
        // The literal has exactly 16 characters, matching the modulus; a character added to one
        // needs the other changed. They are those that quoting and splitting treat specially, plus
        // control and non-ASCII bytes.
        for (char& c : bytes) c = "\\\"'nrt ,$\n\r\t\v\x01\x80\xFF"[rng() % 16];
        std::vector<std::string> args = Assembler::splitArguments(Disassembler::quote(bytes));
        // Stops the test before `args[0]` is read from an empty list. One argument is expected
        // even for no bytes at all, and a comma in the bytes must not split it.
        ASSERT_EQ(args.size(), 1u) << Disassembler::quote(bytes);
        EXPECT_EQ(args[0], bytes) << Disassembler::quote(bytes);
    }
}

TEST(Disassembler, SourcesAssembleToTheSameBytesWhateverTheTableHolds)
{
    // A text that begins with "$" is what an assembler without that id in its table writes for
    // "$id"; a source can only give it as the id, which another table turns into another text.
    testing::internal::CaptureStdout();
    // Assembled without a table, so "$greet" itself ends up in the script; the capture keeps the
    // message about the unknown id out of the test's output.
    Bytes literal = compile("TEXT $greet\n");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(Bytes(literal.begin() + 8, literal.end()), hex("01 08 00") + "$greet" + hex("20 0A"));
    EXPECT_THROW_MSG(Disassembler::disassemble(literal),
                     "Text beginning with '$' in the instruction TEXT at offset 0x8: a source would read it as a "
                     "translation id");

    // Scripts of random texts, and a table that knows every id they could name: the source is
    // refused, or it assembles to the very bytes it came from.
    std::mt19937 rng(13);
    // The dollar sign is listed twice to make texts that begin with it more frequent; the draw
    // below leaves out the literal's closing zero.
    const char alphabet[] = "$$ab\\\"'n\n\t, ";
    int refused = 0;
    for (int round = 0; round < 500; ++round) {
        Translate table;
        // The length field stays zero until the three instructions are in place and the size is
        // known.
        Bytes script = hex("4F 42 4A 00 00 00 00 00");
        for (int i = 0; i < 3; ++i) {
            std::string text(rng() % 5, '\0');
            for (char& c : text) c = alphabet[rng() % (sizeof alphabet - 1)];
            // Maps the id such a text would name, "a" for "$a", to other words. A source that gave
            // the text as an id would then assemble to "other" and fail the comparison.
            if (!text.empty() && text[0] == '$') table.table()[text.substr(1)] = "other";
            Bytes length = hex("00 00");
            putLe16(length.data(), std::uint16_t(text.size() + 2));
            // The middle instruction is a TITLE (75), the other two are TEXT (01), so both kinds
            // of text are tried.
            script = script + hex(i == 1 ? "75" : "01") + length + text + hex("20 0A");
        }
        putLe32(script.data() + 4, std::uint32_t(script.size()));
        std::string source;
        try {
            source = Disassembler::disassemble(script);
        } catch (const Error&) {
            ++refused;
            continue;
        }
        EXPECT_EQ(compile(source, &table), script) << source;
    }
    // Both ways were taken.
    EXPECT_GT(refused, 0);
    EXPECT_LT(refused, 500);
}

TEST(Disassembler, RefusesMalformedScriptsWithTheOffset)
{
    // Fills in the true size, so that a broken script passes the header check and reaches the
    // error it is meant for. Works on its own copy, leaving `header` untouched.
    auto withLength = [](Bytes script) {
        putLe32(script.data() + 4, std::uint32_t(script.size()));
        return script;
    };
    const Bytes header = hex("4F 42 4A 00 00 00 00 00");
    struct Case {
        Bytes script;
        const char* error;
    };
    // A leading 15 (RETURN) takes one byte and moves the broken instruction to 0x9, which shows
    // that the offset is that of the instruction and not of the script's start. The jump 13 FE FF
    // ends at 11 and goes back 2, to 9, inside itself; 13 01 00 goes to 12, past the end at 11. A
    // jump exactly to the end is valid, as a closing label needs it.
    const Case cases[] = {
        {hex("4F 42 4A"), "Script too short for its header (3 bytes)"},
        {hex("4F 42 4A 01 08 00 00 00"), "Not a compiled script (no OBJ header)"},
        {hex("4F 42 4A 00 09 00 00 00"), "Script length field 9 does not match its size 8"},
        {withLength(header + hex("15 02")), "Unknown opcode 0x02 at offset 0x9"},
        {withLength(header + hex("15 80")), "Unknown opcode 0x80 at offset 0x9"},
        {withLength(header + hex("15 77 01 00 02")), "Script ends inside the instruction at offset 0x9"},
        {withLength(header + hex("15 03 05 00 61 62")), "Script ends inside the instruction at offset 0x9"},
        {withLength(header + hex("15 03 FF FF")), "Script ends inside the instruction at offset 0x9"},
        {withLength(header + hex("01 01 00 20 0A")), "Text length 1 too small in the instruction at offset 0x8"},
        {withLength(header + hex("01 03 00 61 0A 20")),
         "Text without its closing 20 0A in the instruction at offset 0x8"},
        {withLength(header + hex("12 01 00 06 00 00 00 00")),
         "Unknown comparison operator 6 in the instruction at offset 0x8"},
        {withLength(header + hex("60 01 00 08 00 00")),
         "Unknown assignment operator 8 in the instruction at offset 0x8"},
        {withLength(header + hex("13 FE FF")),
         "Jump into the middle of the instruction at 0x9 in the instruction at offset 0x8"},
        {withLength(header + hex("13 F0 FF")), "Jump outside the script in the instruction at offset 0x8"},
        {withLength(header + hex("13 01 00")), "Jump outside the script in the instruction at offset 0x8"},
        {withLength(header + hex("15 01 05 00 24 61 62 20 0A")),
         "Text beginning with '$' in the instruction TEXT at offset 0x9: a source would read it as a translation id"},
        {withLength(header + hex("75 03 00 24 20 0A")),
         "Text beginning with '$' in the instruction TITLE at offset 0x8: a source would read it as a translation id"},
        {withLength(header + hex("11 01 05 00 06 00 07 00 03 00 24 20 0A 00 00")),
         "Text beginning with '$' in the instruction OPTION_ADD at offset 0x8: a source would read it as a "
         "translation id"},
    };
    for (const Case& c : cases) EXPECT_THROW_MSG(Disassembler::disassemble(c.script), c.error);

    // Every cut of a real script either disassembles or fails cleanly, never reads past its end.
    Bytes script = compile("MUSIC 0, \"bgm.adx\", 1, 2\nTEXT \"abc\"\nOPTION_ADD 0, 1, \"x\", e\n:e\n");
    // Starts at 8 to keep the header whole, and each cut gets its own length, so that reading
    // stops among the instructions and not at the header check.
    for (std::size_t n = 8; n < script.size(); ++n) {
        Bytes cut = withLength(Bytes(script.begin(), script.begin() + std::ptrdiff_t(n)));
        try {
            // The text is not looked at, as a cut between two instructions may be valid; an
            // exception other than Error would still fail the test.
            Disassembler::disassemble(cut);
        } catch (const Error&) {
        }
    }
}
