// The translators' loop through the console program: a made-up language added to a copy of
// patch/ as data only, checked, built from the folder and from its packed ZIP; quill check's
// report for each kind of problem, line by line; patches whose names or links lead outside
// them.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <tuple>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "RunCommand.h"
#include "SampleDiscTest.h"
#include "TestUtil.h"
#include "btd/BTD.h"
#include "sfs/sfs_iso/Iso.h"
#include "sfs/sfs_zip/ZipWriter.h"
#include "sstring/sstring.h"
#include "stream/FileStream.h"
#include "stream/MemoryStream.h"
#include "texts/PoTable.h"

using namespace quill;
namespace fs = std::filesystem;

namespace {

using Outcome = test::SplitResult;

const std::string kQuill = QUILL_EXE;
const fs::path kPatch = fs::path(QUILL_SOURCE_DIR) / "patch";

Outcome runQuill(const std::string& args)
{
    return test::runSplit("'" + kQuill + "' " + args);
}

Bytes fileOf(const std::string& image, const std::string& path)
{
    return Iso(image).get(path)->read_all();
}

// Every file of an image with its place and bytes: what two builds of the same input share
// (the volume's and the root's dates are the time of the build).
std::map<std::string, std::tuple<std::uint64_t, std::uint64_t, Bytes>> filesOf(const std::string& image)
{
    Iso iso(image);
    std::map<std::string, std::tuple<std::uint64_t, std::uint64_t, Bytes>> files;
    for (const EntryPtr& e : iso.entries())
        if (e->is_file()) files[e->path()] = {e->record().extent, e->record().data_length, e->read_all()};
    return files;
}

std::string readText(const fs::path& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

void writeText(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A copy of the repository's patch folder.
fs::path copyPatch(const fs::path& to)
{
    fs::copy(kPatch, to, fs::copy_options::recursive);
    return to;
}

// The line (from 1) of the first line of `text` that holds `needle`.
std::size_t lineOf(const std::string& text, const std::string& needle)
{
    std::size_t at = text.find(needle);
    EXPECT_NE(at, std::string::npos) << needle;
    return std::size_t(std::count(text.begin(), text.begin() + std::ptrdiff_t(at), '\n')) + 1;
}

// The made-up language "xx": its two letters ŧ (U+0167) and ŋ (U+014B) exist in no other
// language's font, so only its own patch script can give them glyphs.
constexpr const char* kLetterT = "\xC5\xA7";
constexpr const char* kLetterNg = "\xC5\x8B";
// The glyph codes its script gives them: the first two free codes (glyph_base in exe/pre.txt).
constexpr std::uint8_t kGlyphT = 0xA1, kGlyphNg = 0xA2;

void addMadeUpLanguage(const fs::path& patch)
{
    writeText(patch / "locale/xx.txt",
              "# A made-up language of the tests.\n[lang]\nid = 126\nname = Lingua\nacro = xx\n" +
                  readText(kPatch / "locale/en.txt").substr(readText(kPatch / "locale/en.txt").find("[app]")));
    writeText(patch / "exe/langs/xx.txt", std::string("// Lingua: the two letters of its alphabet that ASCII lacks.\n"
                                                      "#set lang_id 7\n\n#set glyph_cur glyph_base\n@ glyph_addr\n") +
                                              "#map_and_put_glyph " + kLetterT + " (glyph_cur++)\n" +
                                              "#map_and_put_glyph " + kLetterNg + " (glyph_cur++)\n");
    // Every text is the game's own line between the two letters.
    PoTable source = PoTable::readPo((kPatch / "texts/en.po").string());
    PoTable xx;
    for (PoEntry e : source.entries()) {
        e.translation = kLetterT + e.source + kLetterNg;
        xx.add(std::move(e));
    }
    xx.writePo((patch / "texts/xx.po").string());
    // One picture of its own; the others stay the game's.
    Bytes picture = readWholeFile((kPatch / "images/en/title.gim").string());
    picture.back() ^= 0xFF;
    fs::create_directories(patch / "images/xx");
    writeWholeFile((patch / "images/xx/title.gim").string(), picture);
}

std::string mapped(const std::string& line)
{
    return std::string(1, char(kGlyphT)) + line + char(kGlyphNg);
}

class Translators : public test::SampleDiscTest {
protected:
    // Translates the sample disc into a fresh folder; returns the run.
    Outcome translate(const std::string& outDir, const std::string& options)
    {
        fs::create_directories(outDir);
        return runQuill("translate " + sample() + " --output-dir " + outDir + " " + options);
    }
};

}  // namespace

TEST_F(Translators, MadeUpLanguageFromTheFolderAndFromItsZip)
{
    fs::path patch = copyPatch(scratch_.path() / "mypatch");
    addMadeUpLanguage(patch);

    Outcome check = runQuill("check --patch " + patch.string());
    EXPECT_EQ(check.status, 0) << check.out;
    EXPECT_EQ(check.out,
              "en: 138 translated, 0 fuzzy, 0 untranslated (100.0% translated)\n"
              "es: 138 translated, 0 fuzzy, 0 untranslated (100.0% translated)\n"
              "xx: 138 translated, 0 fuzzy, 0 untranslated (100.0% translated)\n"
              "0 errors, 0 warnings\n");
    Outcome languages = runQuill("languages --patch " + patch.string());
    EXPECT_NE(languages.out.find("  xx      126  Lingua\n"), std::string::npos) << languages.out;

    std::string fromFolder = scratch_.file("folder");
    Outcome r = translate(fromFolder, "--lang xx --patch " + patch.string());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("Can't map"), std::string::npos) << r.out;
    std::string iso = fromFolder + "/quill_trans.iso";

    // The scripts carry the new texts in the glyph codes of the language's script.
    PoTable po = PoTable::readPo((patch / "texts/xx.po").string());
    Bytes script = fileOf(iso, "PSP_GAME/USRDIR/data/script/s_0000ess0.dat");
    std::string scriptText(script.begin(), script.end());
    EXPECT_NE(scriptText.find(mapped(po.find("s_0000ess0_002")->source)), std::string::npos);
    // So do the topic files.
    MemoryStream topics(fileOf(iso, "PSP_GAME/USRDIR/data/mp/0001ess0.btd"));
    BTD btd = BTD::read(topics);
    EXPECT_EQ(btd.topics()[11].getName(), mapped(po.find("mpt_0001ess0_11")->source));
    EXPECT_EQ(btd.topics()[3].questions()[1].getText(), mapped(po.find("mpq_0001ess0_3_1")->source));
    // The executable's glyph table holds the two letters at their codes: the table is at
    // glyph_addr_base (0xF3E40), each code one UTF-16 unit, the file 0x54 bytes (patch_displace)
    // past the addresses.
    Bytes boot = fileOf(iso, "PSP_GAME/SYSDIR/BOOT.BIN");
    const std::size_t glyphs = 0xF3E40 + 0x54;
    EXPECT_EQ(le16(boot.data() + glyphs + 2 * kGlyphT), 0x0167);
    EXPECT_EQ(le16(boot.data() + glyphs + 2 * kGlyphNg), 0x014B);
    // The language's picture, and the game's own where it has none.
    EXPECT_EQ(fileOf(iso, "PSP_GAME/USRDIR/data/gim/title.gim"),
              readWholeFile((patch / "images/xx/title.gim").string()));
    EXPECT_EQ(fileOf(iso, "PSP_GAME/USRDIR/data/gim/menu.gim"), fileOf(sample(), "PSP_GAME/USRDIR/data/gim/menu.gim"));

    // The packed ZIP gives the same image.
    std::string zip = scratch_.file("mypatch.zip");
    Outcome pack = runQuill("pack " + patch.string() + " " + zip);
    ASSERT_EQ(pack.status, 0) << pack.err;
    EXPECT_EQ(test::runSplit("unzip -tq " + zip).status, 0);
    Outcome zipCheck = runQuill("check --patch " + zip + " --lang xx");
    EXPECT_EQ(zipCheck.out,
              "xx: 138 translated, 0 fuzzy, 0 untranslated (100.0% translated) (compiled table)\n"
              "0 errors, 0 warnings\n");
    std::string fromZip = scratch_.file("zip");
    Outcome z = translate(fromZip, "--lang xx --patch " + zip);
    ASSERT_EQ(z.status, 0) << z.err;
    EXPECT_EQ(z.out, replaceAll(r.out, fromFolder, fromZip));
    EXPECT_EQ(filesOf(fromZip + "/quill_trans.iso"), filesOf(iso));
}

TEST_F(Translators, RepositoryPatchIsCleanAndBuildsAsTheBuiltInArchive)
{
    Outcome check = runQuill("check --patch " + kPatch.string());
    EXPECT_EQ(check.status, 0) << check.out;
    EXPECT_NE(check.out.find("\n0 errors, 0 warnings\n"), std::string::npos) << check.out;
    Outcome builtIn = runQuill("check");
    EXPECT_EQ(builtIn.status, 0) << builtIn.out;

    std::string a = scratch_.file("builtin"), b = scratch_.file("folder");
    ASSERT_EQ(translate(a, "--lang es").status, 0);
    ASSERT_EQ(translate(b, "--lang es --patch " + kPatch.string()).status, 0);
    EXPECT_EQ(filesOf(a + "/quill_trans.iso"), filesOf(b + "/quill_trans.iso"));
}

TEST_F(Translators, MissingTextShowsItsIdAndCheckNamesIt)
{
    fs::path patch = copyPatch(scratch_.path() / "p");
    std::string po = readText(patch / "texts/en.po");
    std::size_t at = po.find("#: PSP_GAME/USRDIR/data/mp/0000ess0.btd\nmsgctxt \"mpt_0000ess0_10\"");
    ASSERT_NE(at, std::string::npos);
    writeText(patch / "texts/en.po", po.substr(0, at) + po.substr(po.find("\n\n", at) + 2));

    Outcome check = runQuill("check --patch " + patch.string() + " --lang en");
    EXPECT_EQ(check.status, 1);
    EXPECT_EQ(check.out, patch.string() +
                             "/texts/en.po: error: no text 'mpt_0000ess0_10': the topic file 0000ess0.btd asks for it, "
                             "and the game would show the id\n"
                             "en: 137 translated, 0 fuzzy, 0 untranslated (100.0% translated)\n1 error, 0 warnings\n");

    std::string out = scratch_.file("out");
    Outcome r = translate(out, "--lang en --patch " + patch.string());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Can't map 'mpt_0000ess0_10'\n"), std::string::npos);
    MemoryStream topics(fileOf(out + "/quill_trans.iso", "PSP_GAME/USRDIR/data/mp/0000ess0.btd"));
    EXPECT_EQ(BTD::read(topics).topics()[10].getName(), "mpt_0000ess0_10");
}

// For each problem, a copy of patch/ that has it and the exact line that quill check --lang en
// reports (with the file's line found in the changed file), and whether it is an error.
TEST_F(Translators, CheckReportsEachProblemAtItsLine)
{
    struct Case {
        const char* name;
        // Changes the copy; returns the expected report line after the patch folder's "/".
        std::function<std::string(const fs::path&)> make;
        int status;
    };
    auto edit = [](const fs::path& file, const std::string& from, const std::string& to) {
        std::string text = readText(file);
        std::size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
        writeText(file, text);
        return lineOf(text, to.substr(0, to.find('\n')));
    };
    auto msgidLine = [](const fs::path& file, const std::string& id) {
        return lineOf(readText(file), "msgctxt \"" + id + "\"") + 1;
    };
    const std::vector<Case> cases = {
        {"po syntax",
         [&](const fs::path& p) {
             std::size_t line =
                 edit(p / "texts/en.po", "msgstr \"The Lamp on the Cape\"", "msgstr \"The Lamp on the Cape\" x");
             return fmt::format("texts/en.po:{}: error: syntax error", line);
         },
         1},
        {"duplicate id",
         [&](const fs::path& p) {
             std::string po =
                 readText(p / "texts/en.po") + "\nmsgctxt \"s_0000ess0_002\"\nmsgid \"Mata\"\nmsgstr \"Again\"\n";
             writeText(p / "texts/en.po", po);
             return fmt::format("texts/en.po:{}: error: duplicate text id 's_0000ess0_002'",
                                lineOf(po, "msgid \"Mata\""));
         },
         1},
        {"id a script asks for",
         [&](const fs::path& p) {
             edit(p / "texts/en.po", "msgctxt \"s_0000ess0_002\"", "msgctxt \"s_0000ess0_002b\"");
             return std::string(
                 "script/s_0000ess0.dat.txt:28: error: texts/en.po has no text 's_0000ess0_002': the "
                 "game shows the id");
         },
         1},
        {"unused id",
         [&](const fs::path& p) {
             std::string po =
                 readText(p / "texts/en.po") + "\nmsgctxt \"nobody\"\nmsgid \"Dare mo\"\nmsgstr \"Nobody\"\n";
             writeText(p / "texts/en.po", po);
             return fmt::format("texts/en.po:{}: warning: no script source or topic file uses 'nobody'",
                                lineOf(po, "msgid \"Dare mo\""));
         },
         0},
        {"unmapped character",
         [&](const fs::path& p) {
             edit(p / "texts/en.po", "msgstr \"Dreams\"", "msgstr \"Tr\xC3\xA4ume\"");
             std::size_t line = msgidLine(p / "texts/en.po", "mpt_0000ess0_9");
             return fmt::format(
                 "texts/en.po:{}: error: 'mpt_0000ess0_9' uses '\xC3\xA4' (U+00E4), which no patch "
                 "script of the language maps to a glyph: the game would show garbage",
                 line);
         },
         1},
        {"topic name too long",
         [&](const fs::path& p) {
             edit(p / "texts/en.po", "msgstr \"Dreams\"", "msgstr \"Dreams of the lighthouse keeper\"");
             std::size_t line = msgidLine(p / "texts/en.po", "mpt_0000ess0_9");
             return fmt::format(
                 "texts/en.po:{}: error: 'mpt_0000ess0_9' is 31 bytes after the character mapping; the "
                 "topic name field holds 23, so the game shows it cut",
                 line);
         },
         1},
        {"line break at the end",
         [&](const fs::path& p) {
             edit(p / "texts/en.po", "msgstr \"Dreams\"", "msgstr \"Dreams\\n\"");
             std::size_t line = msgidLine(p / "texts/en.po", "mpt_0000ess0_9");
             return fmt::format(
                 "texts/en.po:{}: error: 'mpt_0000ess0_9': the msgstr ends with a line break (\\n) and "
                 "the msgid does not",
                 line);
         },
         1},
        {"printf conversions",
         [&](const fs::path& p) {
             std::size_t line =
                 edit(p / "texts/en.po", "msgid \"Yume\"\nmsgstr \"Dreams\"", "msgid \"Yume %d\"\nmsgstr \"Dreams\"");
             return fmt::format(
                 "texts/en.po:{}: error: 'mpt_0000ess0_9': printf-style conversions differ: %d in the "
                 "msgid, none in the msgstr",
                 line);
         },
         1},
        {"fuzzy",
         [&](const fs::path& p) {
             edit(p / "texts/en.po", "msgctxt \"mpt_0000ess0_9\"", "#, fuzzy\nmsgctxt \"mpt_0000ess0_9\"");
             return fmt::format(
                 "texts/en.po:{}: warning: 'mpt_0000ess0_9' is fuzzy: the game shows the msgid until it "
                 "is reviewed",
                 msgidLine(p / "texts/en.po", "mpt_0000ess0_9"));
         },
         0},
        {"untranslated",
         [&](const fs::path& p) {
             std::size_t line =
                 edit(p / "texts/en.po", "msgid \"Yume\"\nmsgstr \"Dreams\"", "msgid \"Yume\"\nmsgstr \"\"");
             return fmt::format("texts/en.po:{}: warning: 'mpt_0000ess0_9' is untranslated: the game shows the msgid",
                                line);
         },
         0},
        {"catalogue lacks a key",
         [&](const fs::path& p) {
             edit(p / "locale/es.txt", "cancel = &Cancelar\n", "");
             return std::string(
                 "locale/es.txt: warning: no 'app/cancel', which the English catalogue has: the "
                 "program shows the key");
         },
         0},
        {"catalogue conversions",
         [&](const fs::path& p) {
             std::size_t line = edit(p / "locale/es.txt", "estimated_output = Tama\xC3\xB1o estimado: %d MB",
                                     "estimated_output = Tama\xC3\xB1o estimado: %s MB");
             return fmt::format(
                 "locale/es.txt:{}: error: 'app/estimated_output' has the conversions %s, the English "
                 "catalogue %d",
                 line);
         },
         1},
        {"patch script",
         [&](const fs::path& p) {
             std::string text = readText(p / "exe/langs/en.txt") + "#bogus 1\n";
             writeText(p / "exe/langs/en.txt", text);
             return fmt::format("exe/langs/en.txt:{}: error: Unknown #bogus", lineOf(text, "#bogus"));
         },
         1},
        {"script source",
         [&](const fs::path& p) {
             std::size_t line = edit(p / "script/s_0001ess0.dat.txt", "  TEXT", "  TXET 1\n  TEXT");
             return fmt::format("script/s_0001ess0.dat.txt:{}: error: Unknown instruction 'TXET' at line {}", line,
                                line);
         },
         1},
        {"missing part",
         [&](const fs::path& p) {
             fs::remove_all(p / "images/en");
             return std::string("images/en/: error: missing: a build of 'en' reads it");
         },
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        fs::path patch = copyPatch(dir.path() / "p");
        std::string expected = patch.string() + "/" + c.make(patch);
        Outcome r = runQuill("check --patch " + patch.string() + " --lang en");
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        EXPECT_NE(("\n" + r.out).find("\n" + expected + "\n"), std::string::npos) << expected << "\n" << r.out;
    }
}

TEST_F(Translators, PatchThatLacksAPartFailsBeforeAnyOutput)
{
    fs::path patch = copyPatch(scratch_.path() / "p");
    fs::remove(patch / "exe/langs/es.txt");
    fs::remove_all(patch / "dummies");
    std::string out = scratch_.file("out");
    Outcome r = translate(out, "--lang es --patch " + patch.string());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.substr(r.err.rfind("quill: ")),
              "quill: The patch archive lacks what the build needs: exe/langs/es.txt, dummies/dummy.ahx, "
              "dummies/dummy.adx, dummies/dummy.pmf\n");
    EXPECT_TRUE(fs::is_empty(out));
}

TEST_F(Translators, ScriptErrorsOfABuildNameTheirFile)
{
    fs::path patch = copyPatch(scratch_.path() / "p");
    writeText(patch / "exe/post.txt", readText(patch / "exe/post.txt") + "#bogus\n");
    Outcome r = translate(scratch_.file("a"), "--lang en --patch " + patch.string());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(fmt::format("quill: exe/post.txt: error at line({}): Unknown #bogus\n",
                                     lineOf(readText(patch / "exe/post.txt"), "#bogus"))),
              std::string::npos)
        << r.err;

    patch = copyPatch(scratch_.path() / "q");
    writeText(patch / "script/s_0002nag0.dat.txt", "RETURN\nNOPE 1\n");
    r = translate(scratch_.file("b"), "--lang en --patch " + patch.string());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("quill: script/s_0002nag0.dat.txt: Unknown instruction 'NOPE' at line 2\n"), std::string::npos)
        << r.err;
}

TEST_F(Translators, HostilePatchesAreRefused)
{
    // Outside the patch: a FIFO, which would block anything that opened it, and a folder.
    fs::path outside = scratch_.path() / "outside";
    fs::create_directories(outside / "folder");
    ASSERT_EQ(::mkfifo((outside / "fifo").c_str(), 0600), 0);

    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        std::string message;  // after "quill: " and the patch's path
    };
    const std::vector<Case> cases = {
        {"link to a file outside",
         [&](const fs::path& p) { fs::create_symlink(outside / "fifo", p / "update/evil.txt"); },
         "/update/evil.txt' leads outside the folder"},
        {"relative link outside",
         [&](const fs::path& p) {
             fs::create_symlink(fs::relative(outside / "folder", p / "images"), p / "images/xx");
         },
         "/images/xx' leads outside the folder"},
        {"link loop", [&](const fs::path& p) { fs::create_symlink("..", p / "images/loop"); },
         "/images/loop' loops back to a folder above it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        fs::path patch = copyPatch(dir.path() / "p");
        c.make(patch);
        for (const std::string command : {"check --patch ", "languages --patch "}) {
            Outcome r = runQuill(command + patch.string());
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, "quill: The link '" + patch.string() + c.message + "\n");
        }
    }

    // A link that stays inside the folder is followed.
    fs::path inside = copyPatch(scratch_.path() / "inside");
    fs::create_symlink("en", inside / "images/xx");
    EXPECT_EQ(runQuill("check --patch " + inside.string()).status, 0);

    // A language code that climbs out of the patch names parts that are not there.
    fs::path climb = copyPatch(scratch_.path() / "climb");
    writeText(climb / "locale/up.txt", "[lang]\nid = 99\nname = Up\nacro = ../../outside/fifo\n");
    Outcome r = translate(scratch_.file("climb-out"), "--lang ../../outside/fifo --patch " + climb.string());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("quill: The patch archive lacks what the build needs: texts/../../outside/fifo.po, "
                         "exe/langs/../../outside/fifo.txt, images/../../outside/fifo/\n"),
              std::string::npos)
        << r.err;

    // ZIP entries named with "..", or absolutely.
    for (const std::string name : {"../evil.txt", "/etc/evil.txt", "update/..\\evil.txt"}) {
        SCOPED_TRACE(name);
        std::string zip = scratch_.file("evil.zip");
        {
            FileStream out(zip, FileMode::WriteNew);
            ZipWriter writer(out);
            Bytes locale = readWholeFile((kPatch / "locale/en.txt").string());
            writer.addFile("locale/en.txt", locale, 0);
            writer.addFile(name, toBytes("evil"), 0);
            writer.finish();
        }
        Outcome z = runQuill("languages --patch " + zip);
        EXPECT_EQ(z.status, 1);
        EXPECT_EQ(z.err,
                  "quill: The patch '" + zip + "' has an entry named '" + name + "', which leads outside the patch\n");
    }
}
