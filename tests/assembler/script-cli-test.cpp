// The console commands asm, disasm and btd dump, run as the user runs them.
#include <gtest/gtest.h>

#include <filesystem>

#include "PatchSources.h"
#include "RunCommand.h"
#include "TestUtil.h"
#include "assembler/Assembler.h"
#include "assembler/Disassembler.h"
#include "patcher/Patcher.h"
#include "sfs/HostFolder.h"
#include "stream/FileStream.h"
#include "stream/MemoryStream.h"
#include "texts/PoTable.h"
#include "translation/PatchLayout.h"

using namespace quill;
namespace fs = std::filesystem;

namespace {

using test::kPatch;
const std::string kSource = (kPatch / "script" / "s_0002nag0.dat.txt").string();

using CommandResult = test::SplitResult;

CommandResult runQuill(const std::string& args)
{
    return test::runSplit(std::string(QUILL_EXE) + " " + args);
}

// What a build puts on the disc for the language: the compiled table, mapped by the language's
// patch scripts (read here from the source tree, not from the archive inside the program).
Bytes buildOutput(const std::string& lang)
{
    StringProcessor processor;
    Patcher patcher;
    patcher.setProcessor(&processor);
    loadPatchScripts(patcher, *HostFolder::read(kPatch.string()), lang);
    Translate table = test::compiledTable(lang);
    table.setProcessor(&processor);
    Assembler assembler;
    assembler.setTranslate(&table);
    FileStream source(kSource, FileMode::Read);
    MemoryStream out;
    assembler.assemble(source, out);
    return out.data();
}

}  // namespace

TEST(ScriptCommands, AsmGivesWhatABuildWrites)
{
    test::TempDir dir;
    for (const char* lang : {"en", "es"}) {
        CommandResult r = runQuill("asm " + kSource + " " + dir.file("out.dat") + " --lang " + lang);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(readWholeFile(dir.file("out.dat")), buildOutput(lang)) << lang;
        // The same from the PO file with the language's mappings.
        r = runQuill("asm " + kSource + " " + dir.file("po.dat") + " --texts " + (kPatch / "texts").string() + "/" +
                     lang + ".po --lang " + lang);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(readWholeFile(dir.file("po.dat")), buildOutput(lang)) << lang;
    }
    // English is the default.
    ASSERT_EQ(runQuill("asm " + kSource + " " + dir.file("default.dat")).status, 0);
    EXPECT_EQ(readWholeFile(dir.file("default.dat")), buildOutput("en"));
}

TEST(ScriptCommands, AsmWithATableOfItsOwn)
{
    test::TempDir dir;
    // A .bin table without mappings; ids it lacks are reported on standard output.
    MemoryStream bin;
    writeTranslationRecord(bin, "s_0002nag0_001", "Hi");
    writeWholeFile(dir.file("t.bin"), bin.data());
    CommandResult r = runQuill("asm " + kSource + " " + dir.file("out.dat") + " --texts " + dir.file("t.bin"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("Can't map 's_0002nag0_001'"), std::string::npos);
    EXPECT_NE(r.out.find("Can't map 's_0002nag0_002'\n"), std::string::npos);
    // The ids it lacks stay as they are ("$s_0002nag0_002"), which no source can give back, so
    // the compiled text is looked for in the bytes: TEXT, length 4, "Hi", 20 0A.
    const std::string compiled = toString(readWholeFile(dir.file("out.dat")));
    EXPECT_NE(compiled.find(std::string("\x01\x04\x00Hi \n", 7)), std::string::npos);
    EXPECT_NE(compiled.find("$s_0002nag0_002 \n"), std::string::npos);

    std::string source;
    // --original: the game's own lines.
    r = runQuill("asm " + kSource + " " + dir.file("orig.dat") + " --texts " + (kPatch / "texts" / "es.po").string() +
                 " --original");
    ASSERT_EQ(r.status, 0) << r.err;
    source = Disassembler::disassemble(readWholeFile(dir.file("orig.dat")));
    EXPECT_NE(source.find("\"Hontou? Arigatou, Sora!\""), std::string::npos);

    r = runQuill("asm " + kSource + " " + dir.file("x.dat") + " --texts " + dir.file("t.txt"));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "quill: --texts: a translation table is a .bin or .po file: " + dir.file("t.txt") + "\n");
    r = runQuill("asm " + kSource + " " + dir.file("x.dat") + " --texts " + dir.file("t.bin") + " --original");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "quill: --original needs a .po table (--texts FILE.po)\n");

    // A failed assembly writes no output.
    writeWholeFile(dir.file("bad.txt"), toBytes("RETURN\nJUMP nowhere\n"));
    r = runQuill("asm " + dir.file("bad.txt") + " " + dir.file("bad.dat") + " --texts " + dir.file("t.bin"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "quill: Undefined label 'nowhere' at line 2\n");
    EXPECT_FALSE(fs::exists(dir.file("bad.dat")));
}

TEST(ScriptCommands, DisasmAndBtdDump)
{
    test::TempDir dir;
    ASSERT_EQ(runQuill("asm " + kSource + " " + dir.file("s.dat") + " --lang es").status, 0);
    CommandResult r = runQuill("disasm " + dir.file("s.dat"));
    ASSERT_EQ(r.status, 0) << r.err;
    MemoryStream in(toBytes(r.out)), out;
    Assembler().assemble(in, out);
    EXPECT_EQ(out.data(), readWholeFile(dir.file("s.dat")));
    // The texts hold the one-byte codes that the Spanish patch script gives its characters (0xAE
    // for "¿", 0xAF for "¡"); with --lang es they read as those characters, in UTF-8.
    EXPECT_NE(r.out.find("\xAE"
                         "De verdad? \xAF"
                         "Gracias, Sora!"),
              std::string::npos)
        << r.out;
    CommandResult shown = runQuill("disasm " + dir.file("s.dat") + " --lang es");
    ASSERT_EQ(shown.status, 0) << shown.err;
    EXPECT_NE(shown.out.find("\xC2\xBF"
                             "De verdad? \xC2\xA1"
                             "Gracias, Sora!"),
              std::string::npos)
        << shown.out;

    Bytes cut = readWholeFile(dir.file("s.dat"));
    // The script ends with "FACE_6B 2, 30" (6B 02 1E 00) and "RETURN" (15): cut inside the former.
    ASSERT_EQ(cut.back(), 0x15);
    cut.resize(cut.size() - 2);
    putLe32(cut.data() + 4, std::uint32_t(cut.size()));
    writeWholeFile(dir.file("cut.dat"), cut);
    r = runQuill("disasm " + dir.file("cut.dat"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("quill: Script ends inside the instruction at offset 0x")) << r.err;

    // A text that only an id missing from the table gave cannot come back as a source.
    writeWholeFile(dir.file("literal.txt"), toBytes("RETURN\nTEXT $no_such_id\n"));
    ASSERT_EQ(runQuill("asm " + dir.file("literal.txt") + " " + dir.file("literal.dat") + " --lang en").status, 0);
    r = runQuill("disasm " + dir.file("literal.dat"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "quill: Text beginning with '$' in the instruction TEXT at offset 0x9: a source would read it "
              "as a translation id\n");

    r = runQuill(std::string("btd dump ") + QUILL_TEST_DATA + "/btd/sample.btd");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, toString(readWholeFile(std::string(QUILL_TEST_DATA) + "/btd/sample-dump.txt")) + "\n");
}

// A literal text that reaches the game as raw UTF-8 (quill asm writes what a source says) does
// not read as if it were right: with --lang, each byte that is no code of the language's
// characters is written as \xHH, while the mapped codes read as their characters.
TEST(ScriptCommands, DisasmMarksBytesTheGameCannotShow)
{
    test::TempDir dir;
    writeWholeFile(dir.file("s.txt"), toBytes("TEXT \"Gr\xC3\xBC\xC3\x9F\"\nTEXT $s_0000ess0_001\n"));
    ASSERT_EQ(runQuill("asm " + dir.file("s.txt") + " " + dir.file("s.dat") + " --lang es").status, 0);
    CommandResult shown = runQuill("disasm " + dir.file("s.dat") + " --lang es");
    ASSERT_EQ(shown.status, 0) << shown.err;
    EXPECT_NE(shown.out.find("Gr\\xC3\\xBC\\xC3\\x9F"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("As\xC3\xAD que esto es Umikaze."), std::string::npos) << shown.out;
    // Without --lang the bytes stay as they are: that source assembles back to the same script.
    CommandResult raw = runQuill("disasm " + dir.file("s.dat"));
    EXPECT_NE(raw.out.find("Gr\xC3\xBC\xC3\x9F"), std::string::npos) << raw.out;
}
