/*
 * Feeds short patch scripts to a Patcher through parseText and checks what comes out: the records
 * with their addresses and values, variables and definitions, character mappings, and the exact
 * text of errors. A script line either moves the current address, adds a record there, or changes
 * the names that later expressions use. Records and names pile up in the Patcher across parses,
 * while the current address starts again at 0, so a test that needs a clean state makes a new
 * Patcher. The last test goes one step further and applies the records to an in-memory executable.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "PatcherTestUtil.h"
#include "TestUtil.h"
#include "patcher/LUI_ORI_float_patch_separated.h"
#include "patcher/int_patch.h"
#include "patcher/load_patch.h"

using namespace quill;
using quill::test::parseText;

namespace {

// The script address and value of every integer record, in order.
std::vector<std::pair<std::uint32_t, std::uint64_t>> intRecords(const Patcher& p)
{
    std::vector<std::pair<std::uint32_t, std::uint64_t>> out;
    // The cast leaves out float and load records. Records made by #map_and_put_glyph do come
    // through, as they are integer records too.
    for (const auto& patch : p.patches())
        if (auto* ip = dynamic_cast<const int_patch*>(patch.get())) out.emplace_back(ip->address(), ip->value());
    return out;
}

using Records = std::vector<std::pair<std::uint32_t, std::uint64_t>>;

}  // namespace

TEST(PatchScript, AddressesAndRecords)
{
    struct Case {
        const char* script;
        Records records;
    } cases[] = {
        {"u4 : 1", {{0, 1}}},
        {"@ 0x100\nu2 : 1\nu2 : 2\nu4 : 3", {{0x100, 1}, {0x102, 2}, {0x104, 3}}},
        {"@ 0x100 : 5", {}},
        {"@ 0x100\n\n  // only a comment\nu4 : 7", {{0x100, 7}}},
        {"/*\nu4 : 1\n*/ u4 : 2", {{0, 2}}},
        {"u4 : 1 /* x */ u4 : 2\nu4 : 3\n*/", {{0, 1}}},
        {"u4 : 1 // u4 : 2", {{0, 1}}},
        {"u4 @ 0x10, 0x20 : 9\nu4 : 8", {{0x10, 9}, {0x14, 8}}},
        // A script that ends inside a block comment is fine.
        {"u4 : 1\n/* open", {{0, 1}}},
        // Lines may end with LF, CR LF or CR.
        {"@ 4\r\nu2 : 1\ru2 : 2\n", {{4, 1}, {6, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        Patcher p;
        parseText(p, c.script);
        EXPECT_EQ(intRecords(p), c.records);
    }
}

TEST(PatchScript, EachParseStartsAtAddressZero)
{
    Patcher p;
    // This leaves the current address at 0x104, which the second parse must not carry on from. Its
    // record is still added behind the first one.
    parseText(p, "@ 0x100\nu4 : 1");
    parseText(p, "u4 : 2");
    EXPECT_EQ(intRecords(p), (Records{{0x100, 1}, {0, 2}}));
}

TEST(PatchScript, SeparatedFloatRecordAndCurrentAddress)
{
    // Two addresses select the separated form, whose values are register a, register b and the
    // number. Here the current address goes on after the second address, 0x213FC + 4 = 0x21400,
    // unlike an integer record with a list, which goes on after the first.
    Patcher p;
    parseText(p,
              "#set reg_t6 14\n#set reg_v0 2\nF4 @ 0x213E8,0x213FC : reg_t6, reg_v0, 0.85\nu4 : 1\n"
              "F4 : reg_v0, reg_t6, 2");
    // Stops the test before the indexing below could run past the end.
    ASSERT_EQ(p.patches().size(), 3u);
    auto* sep = dynamic_cast<const LUI_ORI_float_patch_separated*>(p.patches()[0].get());
    ASSERT_TRUE(sep);
    EXPECT_EQ(sep->luiAddress(), 0x213E8u);
    EXPECT_EQ(sep->oriAddress(), 0x213FCu);
    EXPECT_EQ(sep->registerA(), MIPS_REGS::t6);
    EXPECT_EQ(sep->registerB(), MIPS_REGS::v0);
    EXPECT_EQ(sep->value(), 0.85f);
    EXPECT_EQ(p.patches()[1]->address(), 0x21400u);
    // Without an "@" part the last address list still has two entries: the separated form again.
    EXPECT_EQ(p.patches()[2]->kind(), PatchKind::LuiOriFloatSeparated);
}

// "#set b a" makes b another name for a's object, so the a++ in c's expression shows through both:
// c gets the old value 1, a and b become 2. A definition is text evaluated anew at each use, so
// d++ changes a passing value and d stays 10.
TEST(PatchScript, VariablesShareObjectsDefinitionsDoNot)
{
    Patcher p;
    parseText(p, "#set a 1\n#set b a\n#set c (a++)\n#define d 10\n#set e (d++)\n#define  x 1");
    EXPECT_EQ(p.variables().at("c")->f(), 1);
    EXPECT_EQ(p.variables().at("a")->f(), 2);
    EXPECT_EQ(p.variables().at("b")->f(), 2);
    EXPECT_EQ(p.evaluate("d")->f(), 10);
    EXPECT_EQ(p.defines().at(""), "x 1");
    // A name both defined and set: the definition hides the variable.
    parseText(p, "#set d 99");
    EXPECT_EQ(p.evaluate("d")->f(), 10);
    p.set("split_text", "1");
    EXPECT_EQ(p.lookup("split_text")->f(), 1);
    EXPECT_EQ(p.lookup("nothing"), nullptr);
}

TEST(PatchScript, CharacterMappingsReachTheProcessor)
{
    // Declared before the Patcher, which is given a plain pointer to it, so that the processor is
    // destroyed last.
    StringProcessor processor;
    Patcher p;
    p.setProcessor(&processor);
    // The glyph record holds the character's Unicode value, not its font code: \xC3\xA1 is U+00E1,
    // so 0xE1 is stored while the text maps to 0xA1. Each such record takes two bytes, and the
    // plain #map between them takes none, hence 0x10 and 0x12. The g++ leaves g at 0xA2, which the
    // two later characters share. In "#map \xC3\xA9x" the first character alone is mapped.
    parseText(p,
              "#set g 0xA1\n@ 0x10\n#map_and_put_glyph \xC3\xA1 (g++)\n#map \xC3\xA9x g\n"
              "#map_and_put_glyph \xC3\xB1 g");
    EXPECT_EQ(p.process("\xC3\xA1\xC3\xA9\xC3\xB1!"), "\xA1\xA2\xA2!");
    EXPECT_EQ(intRecords(p), (Records{{0x10, 0xE1}, {0x12, 0xF1}}));
    // Without a processor the mappings are only evaluated.
    Patcher bare;
    parseText(bare, "#map \xC3\xA1 1");
    EXPECT_EQ(bare.process("\xC3\xA1"), "\xC3\xA1");
}

// Windows Notepad starts a UTF-8 file with a byte order mark.
TEST(PatchScript, ByteOrderMarkIsSkipped)
{
    Patcher p;
    StringProcessor processor;
    p.setProcessor(&processor);
    // The mark stands directly before "#set"; were it kept, the line would not start with "#" and
    // g would never be set.
    parseText(p, "\xEF\xBB\xBF#set g 0xA1\n@ 0x10\n#map_and_put_glyph \xC3\xA8 (g++)\nu4 @ 0x40 : g\n");
    EXPECT_EQ(p.process("\xC3\xA8"), "\xA1");
    Patcher bare;
    parseText(bare, "\xEF\xBB\xBFu4 @ 0 : 1");
    EXPECT_EQ(intRecords(bare), (Records{{0, 1}}));
}

TEST(PatchScript, ErrorsNameTheirLine)
{
    // A leading 0 selects base 8 and "0b" base 2, and the message shows the digits without that
    // prefix. Addresses are checked as 64-bit values, so -4 appears as FFFFFFFFFFFFFFFC. Lines
    // inside comments count towards the line number, and their bytes must be UTF-8 as well. With g
    // at 0xFF the first g++ still yields the last valid code, and the second yields 0x100 and
    // fails. A broken definition is reported at the line that uses it.
    struct Case {
        const char* script;
        const char* message;
    } cases[] = {
        {"u4 : 1\n#bogus x", "error at line(2): Unknown #bogus"},
        {"#Define x 1", "error at line(1): Unknown #Define"},
        {"\n\n\n\nv8 @ 0 : 1", "error at line(5): Unknown kind type 'v8'"},
        {"U4 @ 0 : 1", "error at line(1): Unknown kind type 'U4'"},
        {"u4 @ 0 : 08", "error at line(1): Invalid character '8' in number '8' in base '8'"},
        {"u4 @ 0 : 0b12", "error at line(1): Invalid character '2' in number '12' in base '2'"},
        {"#set x (1 + 2", "error at line(1): ) mismatch"},
        {"u4 @ 0 : )", "error at line(1): Invalid operator ')'"},
        {"u4 @ 0 : y", "error at line(1): Unknown value 'y'"},
        {"u4 @ 0", "error at line(1): Unexpected end of expression"},
        {"u4 @ 0,,4 : 1", "error at line(1): Unexpected end of expression"},
        {"#map  0x41", "error at line(1): Missing character to map"},
        {"@ 0\n#map_and_put_glyph", "error at line(2): Unexpected end of expression"},
        {"#map_and_put_glyph  1", "error at line(1): Missing character to map"},
        // A script saved in another encoding is told so at its line.
        {"#map \xC3 0x41", "error at line(1): not UTF-8: save it as UTF-8"},
        {"#map \xE2\x82 0x41", "error at line(1): not UTF-8: save it as UTF-8"},
        {"#set x 1\n// caf\xE9\n", "error at line(2): not UTF-8: save it as UTF-8"},
        // A byte order mark is skipped at the start only.
        {"#set x 1\n\xEF\xBB\xBFu4 @ 0 : 1", "error at line(2): Unknown kind type '\xEF\xBB\xBFu4'"},
        // A code past the font's last one would be cut to a byte and stand for another character.
        {"#map \xC5\x99 0x10A",
         "error at line(1): '\xC5\x99' would get the code 0x10A, past the font's last code 0xFF (the free codes end "
         "there: the font has no room for more characters)"},
        {"#set g 0xFF\n@ 0\n#map_and_put_glyph a (g++)\n#map_and_put_glyph b (g++)",
         "error at line(4): 'b' would get the code 0x100, past the font's last code 0xFF (the free codes end there: "
         "the font has no room for more characters)"},
        {"#map a -1", "error at line(1): 'a' would get the code -0x1, which no font has (codes run from 0 to 0xFF)"},
        {"F4 @ 1,2 : 1, 2",
         "error at line(1): F4 with two addresses needs three values: register a, register b, number"},
        {"#patch 1, 2", "error at line(1): #patch needs three expressions: low, high, value"},
        {"#patch", "error at line(1): #patch needs three expressions: low, high, value"},
        {"u4 @ 0x100000000 : 1", "error at line(1): Address 100000000 does not fit in 32 bits"},
        {"u4 @ -4 : 1", "error at line(1): Address FFFFFFFFFFFFFFFC does not fit in 32 bits"},
        {"/* a\nb */ u4 @ 0 : q", "error at line(2): Unknown value 'q'"},
        // A failure inside a definition shows as the definition's name.
        {"#define broken 1 +\nu4 : broken", "error at line(2): Unknown value 'broken'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        Patcher p;
        EXPECT_THROW_MSG(parseText(p, c.script), c.message);
    }
    // What the lines before the error did stays done.
    Patcher p;
    EXPECT_THROW(parseText(p, "u4 : 1\n#set a 5\nu4 : ?"), Error);
    EXPECT_EQ(p.patches().size(), 1u);
    EXPECT_EQ(p.variables().at("a")->f(), 5);
}

TEST(PatchScript, RunawayDefinitionsFailAsErrorsOfTheirLine)
{
    // The nesting limit is what ends a cycle, so the name in the message is the one reached at
    // level 65. In the second case the levels run c, a, b, c, a and so on; 65 leaves 2 when
    // divided by 3, which lands on a.
    struct Case {
        const char* script;
        const char* message;
    } cases[] = {
        {"#define a a + 1\nu4 : a",
         "error at line(2): Definition 'a' refers to itself or nests deeper than 64 definitions"},
        {"#define a b\n#define b c * 2\n#define c (a)\n#set x 1\n#set y c",
         "error at line(5): Definition 'a' refers to itself or nests deeper than 64 definitions"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        Patcher p;
        EXPECT_THROW_MSG(parseText(p, c.script), c.message);
    }

    // Forty definitions that each use the one before twice would expand 2^40 times.
    std::string doubling = "#define d0 1\n";
    for (int i = 1; i <= 40; ++i) doubling += fmt::format("#define d{} d{} + d{}\n", i, i - 1, i - 1);
    Patcher p;
    EXPECT_THROW_MSG(parseText(p, doubling + "u4 : d40"),
                     "error at line(42): Definition 'd3' expands more than 100000 times in one expression");

    // A deep but finite chain is fine, and so is a moderately doubling one.
    std::string chain = "#define c0 1\n";
    // Ends at c59, which nests 60 definitions and so stays within the limit of 64. Each adds 1 to
    // the one before, giving 60.
    for (int i = 1; i < 60; ++i) chain += fmt::format("#define c{} c{} + 1\n", i, i - 1);
    Patcher q;
    parseText(q, chain + "#define e0 1\n#define e1 e0+e0\n#define e2 e1+e1\n#define e3 e2+e2\n");
    EXPECT_EQ(q.evaluate("c59")->f(), 60);
    EXPECT_EQ(q.evaluate("e3")->f(), 8);
    // The count starts afresh with every evaluation.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(q.evaluate("c59 + e3")->f(), 68);
}

TEST(PatchScript, RecordAccessor)
{
    // Records without "@" follow the one before by its size: 0x10 + 2 = 0x12, then 0x12 + 4 =
    // 0x16. F2 patches a whole 4-byte lui instruction, so the F4 after it lands at 0x44, and with
    // one current address it becomes an adjacent pair of 8 bytes. #patch takes the low address
    // first, and its sites come in that order.
    Patcher p;
    parseText(p,
              "@ 0x10\nu2 : 1\nu4 : 2\nf4 : 1.5\nF2 @ 0x40 : 2\nF4 : 0.5\nF4 @ 0x80,0x90 : 1, 2, 3\n"
              "#patch 0xA4, 0xA0, 0x1234\n@ 0x200\n#map_and_put_glyph A 0x41");
    struct Expected {
        PatchKind kind;
        std::vector<std::tuple<std::uint32_t, std::uint32_t, PatchSite::Role>> sites;
    } expected[] = {
        {PatchKind::Int, {{0x10, 2, PatchSite::Role::Data}}},
        {PatchKind::Int, {{0x12, 4, PatchSite::Role::Data}}},
        {PatchKind::Float, {{0x16, 4, PatchSite::Role::Data}}},
        {PatchKind::LuiFloat, {{0x40, 4, PatchSite::Role::LuiImmediate}}},
        {PatchKind::LuiOriFloat, {{0x44, 8, PatchSite::Role::LuiOriPair}}},
        {PatchKind::LuiOriFloatSeparated, {{0x80, 4, PatchSite::Role::LuiWord}, {0x90, 4, PatchSite::Role::OriWord}}},
        {PatchKind::Load, {{0xA4, 4, PatchSite::Role::OffsetWord}, {0xA0, 4, PatchSite::Role::UpperLui}}},
        {PatchKind::Int, {{0x200, 2, PatchSite::Role::Data}}},
    };
    ASSERT_EQ(p.patches().size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        const IPatch& patch = *p.patches()[i];
        EXPECT_EQ(patch.kind(), expected[i].kind);
        std::vector<PatchSite> sites = patch.sites();
        // The loop below indexes both lists with one counter, so a difference in length has to end
        // the test here.
        ASSERT_EQ(sites.size(), expected[i].sites.size());
        for (std::size_t s = 0; s < sites.size(); ++s) {
            EXPECT_EQ(sites[s].address, std::get<0>(expected[i].sites[s]));
            EXPECT_EQ(sites[s].size, std::get<1>(expected[i].sites[s]));
            EXPECT_EQ(sites[s].role, std::get<2>(expected[i].sites[s]));
        }
        // For a record with two sites, address() and byteSize() describe the first one alone: the
        // separated F4 reports 0x80 and 4 bytes, not 8. Code that needs the full extent has to go
        // through sites().
        EXPECT_EQ(patch.address(), sites[0].address);
        EXPECT_EQ(patch.byteSize(), sites[0].size);
    }
}

// apply() looks up "patch_displace" on each call and adds it to the record addresses, so the same
// record goes to 0x10 first and to 0x10 + 0x20 = 0x30 after the variable is set.
TEST(PatchScript, DisplaceComesFromTheScriptsWhenApplied)
{
    MemoryStream exe(Bytes(0x100, 0));
    Patcher p;
    parseText(p, "u2 @ 0x10 : 0xBEEF");
    // No "patch_displace": the displacement stays 0.
    p.apply(exe);
    EXPECT_EQ(p.displace(), 0);
    EXPECT_EQ(le16(&exe.data()[0x10]), 0xBEEF);
    parseText(p, "#set patch_displace 0x20");
    p.apply(exe);
    EXPECT_EQ(p.displace(), 0x20);
    EXPECT_EQ(le16(&exe.data()[0x30]), 0xBEEF);
    // A "patch_displace" that fails to evaluate keeps the previous displacement.
    parseText(p, "#define patch_displace nowhere");
    // The definition hides the variable of the same name, and "nowhere" is unknown, so the lookup
    // fails. apply() does not pass that error on and keeps 0x20.
    p.apply(exe);
    EXPECT_EQ(p.displace(), 0x20);
}
