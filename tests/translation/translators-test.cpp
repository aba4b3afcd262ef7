// The translators' loop through the console program: a made-up language added to a copy of
// patch/ as data only, checked, built from the folder and from its packed ZIP; quill check's
// report for each kind of problem, line by line; patches whose names or links lead outside
// them.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <tuple>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "RunCommand.h"
#include "SampleDiscTest.h"
#include "TestUtil.h"
#include "btd/BTD.h"
#include "sfs/sfs_iso/Iso.h"
#include "sfs/sfs_zip/ZipWriter.h"
#include "si/TextureBuilders.h"
#include "sstring/sstring.h"
#include "stream/FileStream.h"
#include "stream/MemoryStream.h"
#include "texts/PoTable.h"

using namespace quill;
namespace fs = std::filesystem;

namespace {

using Outcome = test::SplitResult;

// QUILL_EXE and QUILL_SOURCE_DIR are macros that must be defined when this test is compiled. The
// tests run that one executable as a separate process, so they see what a user sees: exit status,
// standard output and standard error.
const std::string kQuill = QUILL_EXE;
// The repository's own folder is only read here. A test that changes something works on a copy
// from copyPatch, because other tests compare builds with this folder and take their source texts
// and line numbers from it.
const fs::path kPatch = fs::path(QUILL_SOURCE_DIR) / "patch";

// Runs the console program and keeps standard output and standard error apart, which the tests
// need: check's report is looked for in out, the reasons of a refused command in err.
Outcome runQuill(const std::string& args)
{
    // Only the program's path is quoted. The arguments go into the command line as written, so a
    // caller joins options with spaces and quotes what must stay together.
    return test::runSplit("'" + kQuill + "' " + args);
}

// Opens the image anew for each call, so the bytes are those on disk at that moment. The temporary
// Iso lives until the end of the full expression, long enough for read_all to finish.
Bytes fileOf(const std::string& image, const std::string& path)
{
    return Iso(image).get(path)->read_all();
}

// Every file of an image with its place and bytes: what two builds of the same input share
// (the volume's and the root's dates are the time of the build).
std::map<std::string, std::tuple<std::uint64_t, std::uint64_t, Bytes>> filesOf(const std::string& image)
{
    Iso iso(image);
    // Keyed by path, so two images compare equal whatever order their entries come in. The extent
    // is part of the value: a file with the same bytes at another place on the disc still counts
    // as a difference. Folders are left out.
    std::map<std::string, std::tuple<std::uint64_t, std::uint64_t, Bytes>> files;
    for (const EntryPtr& e : iso.entries())
        if (e->is_file()) files[e->path()] = {e->record().extent, e->record().data_length, e->read_all()};
    return files;
}

// Binary mode keeps each byte, so offsets found in the text fit the file and a rewritten copy
// differs only where the test changed it. A file that can't be opened gives an empty string, which
// shows up in the caller's next search.
std::string readText(const fs::path& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

void writeText(const fs::path& path, const std::string& text)
{
    // Makes the folders above the file first, since an output stream creates none. That lets a
    // test write into a part of the patch that the copy may not have yet.
    fs::create_directories(path.parent_path());
    // The stream is a temporary, closed at the end of this statement. The whole text is therefore
    // on disk before the next quill process reads it. An existing file is replaced, not appended
    // to.
    std::ofstream(path, std::ios::binary) << text;
}

// A copy of the repository's patch folder.
fs::path copyPatch(const fs::path& to)
{
    // The target must be a new name in a folder that exists: a recursive copy without an overwrite
    // option throws at the first file that is already there. Tests that need two patches therefore
    // use two names, such as "p" and "q".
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
// In UTF-8 the bytes C5 8B are (0x05 << 6) + 0x0B = 0x14B, and C5 A7 are (0x05 << 6) + 0x27 =
// 0x167. The same two numbers are expected later in the executable's glyph table.
constexpr const char* kLetterNg = "\xC5\x8B";
// The glyph codes its script gives them: the first two free codes (glyph_base in exe/pre.txt).
constexpr std::uint8_t kGlyphT = 0xA1, kGlyphNg = 0xA2;

// Adds the four things a language consists of in these tests: a catalogue, a patch script, a PO
// file and a picture folder. The pieces are derived from the repository's English ones, so the
// counts and ids stay those of English and check has nothing to report.
void addMadeUpLanguage(const fs::path& patch)
{
    // The catalogue gets a [lang] head of its own and the English text from "[app]" on, so no key
    // of the English catalogue is missing. The id must differ from those of the other catalogues,
    // since check reports a number used twice as an error.
    writeText(patch / "locale/xx.txt",
              "# A made-up language of the tests.\n[lang]\nid = 126\nname = Lingua\nacro = xx\n" +
                  readText(kPatch / "locale/en.txt").substr(readText(kPatch / "locale/en.txt").find("[app]")));
    // glyph_cur starts at glyph_base and each line uses it before raising it, so the first letter
    // gets 0xA1 and the second 0xA2. The order of the two lines is thus what kGlyphT and kGlyphNg
    // rely on. The lang_id must be within the 0 to 7 that the game knows.
    writeText(patch / "exe/langs/xx.txt", std::string("// Lingua: the two letters of its alphabet that ASCII lacks.\n"
                                                      "#set lang_id 7\n\n#set glyph_cur glyph_base\n@ glyph_addr\n") +
                                              "#map_and_put_glyph " + kLetterT + " (glyph_cur++)\n" +
                                              "#map_and_put_glyph " + kLetterNg + " (glyph_cur++)\n");
    // Every text is the game's own line between the two letters.
    PoTable source = PoTable::readPo((kPatch / "texts/en.po").string());
    PoTable xx;
    // Each entry is taken by value, because its translation is changed and it is then moved into
    // the new table. Its id and msgid stay as they are, so the scripts and topic files find their
    // texts under the same names.
    for (PoEntry e : source.entries()) {
        e.translation = kLetterT + e.source + kLetterNg;
        xx.add(std::move(e));
    }
    xx.writePo((patch / "texts/xx.po").string());
    // One picture of its own; the others stay the game's.
    Bytes picture = readWholeFile((kPatch / "images/en/title.gim").string());
    // Flipping the bits of the last byte changes it whatever its value was, while length and
    // header stay the same. The picture therefore passes check's comparison of size and format,
    // yet can be told from the English one in the built image.
    picture.back() ^= 0xFF;
    // The copied patch has no folder for this language yet, so it is made before the picture is
    // written into it.
    fs::create_directories(patch / "images/xx");
    writeWholeFile((patch / "images/xx/title.gim").string(), picture);
}

// Builds the bytes that a text of the made-up language has inside the game. Each of the two
// letters becomes one byte and ASCII stays as it is: "Yume" becomes A1 59 75 6D 65 A2, six bytes,
// where the PO file holds eight.
std::string mapped(const std::string& line)
{
    return std::string(1, char(kGlyphT)) + line + char(kGlyphNg);
}

// Adds the translate run to the fixture for the sample disc. The tests take the disc image from
// sample() and put their patches and outputs under scratch_ or into a TempDir of their own.
class Translators : public test::SampleDiscTest {
protected:
    // Translates the sample disc into a fresh folder; returns the run.
    Outcome translate(const std::string& outDir, const std::string& options)
    {
        // The folder is made here, before the program runs. A test of a refused build can then ask
        // fs::is_empty about it, which would throw if the folder did not exist.
        fs::create_directories(outDir);
        return runQuill("translate " + sample() + " --output-dir " + outDir + " " + options);
    }
};

}  // namespace

// Follows one language through the commands in a translator's order: check, languages, translate,
// pack, then check and translate again from the ZIP. The later steps compare with the image that
// the first build made.
TEST_F(Translators, MadeUpLanguageFromTheFolderAndFromItsZip)
{
    fs::path patch = copyPatch(scratch_.path() / "mypatch");
    addMadeUpLanguage(patch);

    Outcome check = runQuill("check --patch " + patch.string());
    EXPECT_EQ(check.status, 0) << check.out;
    // The whole output is compared, not a part of it, so one extra warning fails the test. Without
    // --lang each language of the patch gets its summary line, and the new one appears with no
    // change to the program.
    EXPECT_EQ(check.out,
              "en: 138 translated, 0 fuzzy, 0 untranslated (100.0% translated)\n"
              "es: 138 translated, 0 fuzzy, 0 untranslated (100.0% translated)\n"
              "xx: 138 translated, 0 fuzzy, 0 untranslated (100.0% translated)\n"
              "0 errors, 0 warnings\n");
    Outcome languages = runQuill("languages --patch " + patch.string());
    EXPECT_NE(languages.out.find("  xx      126  Lingua\n"), std::string::npos) << languages.out;

    std::string fromFolder = scratch_.file("folder");
    Outcome r = translate(fromFolder, "--lang xx --patch " + patch.string());
    // An ASSERT, because the rest of the test opens the image that this run has to leave behind.
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("Can't map"), std::string::npos) << r.out;
    std::string iso = fromFolder + "/quill_trans.iso";

    // The scripts carry the new texts in the glyph codes of the language's script.
    PoTable po = PoTable::readPo((patch / "texts/xx.po").string());
    // The script file holds other data around its texts, so the bytes are searched as a string
    // instead of parsed. The id s_0000ess0_002 gives the msgid, and mapped() turns it into the
    // form expected in the file.
    Bytes script = fileOf(iso, "PSP_GAME/USRDIR/data/script/s_0000ess0.dat");
    std::string scriptText(script.begin(), script.end());
    EXPECT_NE(scriptText.find(mapped(po.find("s_0000ess0_002")->source)), std::string::npos);
    // So do the topic files.
    MemoryStream topics(fileOf(iso, "PSP_GAME/USRDIR/data/mp/0001ess0.btd"));
    BTD btd = BTD::read(topics);
    // The numbers at the end of an id are positions counted from zero: mpt_0001ess0_11 is the name
    // of topics()[11], and mpq_0001ess0_3_1 is questions()[1] of topics()[3]. A shift by one in
    // the build would put a neighbour's text here.
    EXPECT_EQ(btd.topics()[11].getName(), mapped(po.find("mpt_0001ess0_11")->source));
    EXPECT_EQ(btd.topics()[3].questions()[1].getText(), mapped(po.find("mpq_0001ess0_3_1")->source));
    // The executable's glyph table holds the two letters at their codes: the table is at
    // glyph_addr_base (0xF3E40), each code one UTF-16 unit, the file 0x54 bytes (patch_displace)
    // past the addresses.
    Bytes boot = fileOf(iso, "PSP_GAME/SYSDIR/BOOT.BIN");
    // The table starts at file offset 0xF3E94. Code 0xA1 is 2 * 0xA1 = 0x142 bytes further, at
    // 0xF3FD6, and code 0xA2 follows at 0xF3FD8. The units are read as little-endian 16-bit
    // numbers.
    const std::size_t glyphs = 0xF3E40 + 0x54;
    EXPECT_EQ(le16(boot.data() + glyphs + 2 * kGlyphT), 0x0167);
    EXPECT_EQ(le16(boot.data() + glyphs + 2 * kGlyphNg), 0x014B);
    // The language's picture, and the game's own where it has none.
    EXPECT_EQ(fileOf(iso, "PSP_GAME/USRDIR/data/gim/title.gim"),
              readWholeFile((patch / "images/xx/title.gim").string()));
    // images/xx holds no menu.gim, so the expected bytes come from the untranslated sample disc
    // and not from the English pictures of the patch.
    EXPECT_EQ(fileOf(iso, "PSP_GAME/USRDIR/data/gim/menu.gim"), fileOf(sample(), "PSP_GAME/USRDIR/data/gim/menu.gim"));

    // The packed ZIP gives the same image.
    std::string zip = scratch_.file("mypatch.zip");
    Outcome pack = runQuill("pack " + patch.string() + " " + zip);
    ASSERT_EQ(pack.status, 0) << pack.err;
    // unzip -t reads the archive through and compares the checksums, so a reader other than
    // quill's own confirms the packed file. The machine that runs the tests needs unzip.
    EXPECT_EQ(test::runSplit("unzip -tq " + zip).status, 0);
    Outcome zipCheck = runQuill("check --patch " + zip + " --lang xx");
    // With --lang the report is limited to the one language, so the lines for en and es are gone
    // while the counts for xx are those of the folder.
    EXPECT_EQ(zipCheck.out,
              "xx: 138 translated, 0 fuzzy, 0 untranslated (100.0% translated)\n"
              "0 errors, 0 warnings\n");
    std::string fromZip = scratch_.file("zip");
    Outcome z = translate(fromZip, "--lang xx --patch " + zip);
    ASSERT_EQ(z.status, 0) << z.err;
    // The program's output contains the output folder's path, which differs between the two runs.
    // Replacing it in the first output leaves any other difference visible.
    EXPECT_EQ(z.out, replaceAll(r.out, fromFolder, fromZip));
    // filesOf compares places as well as bytes, so the ZIP must lead to the same layout of the
    // disc, not just to the same contents.
    EXPECT_EQ(filesOf(fromZip + "/quill_trans.iso"), filesOf(iso));
}

TEST_F(Translators, RepositoryPatchIsCleanAndBuildsAsTheBuiltInArchive)
{
    Outcome check = runQuill("check --patch " + kPatch.string());
    EXPECT_EQ(check.status, 0) << check.out;
    // The line break in front ties the match to the start of a line, so a count such as "10
    // errors" can't pass for zero. The languages' summary lines come before it, so that break is
    // there.
    EXPECT_NE(check.out.find("\n0 errors, 0 warnings\n"), std::string::npos) << check.out;
    // Without --patch the program uses the archive built into it. Its check has to succeed too,
    // and the two builds of es below must agree file by file. That fails when the built-in archive
    // and the folder drift apart.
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
    // The search starts at the "#:" reference line above the msgctxt, so the cut takes the entry
    // with its comment. Searching for the msgctxt alone would leave that reference line behind, in
    // front of the next entry.
    std::size_t at = po.find("#: PSP_GAME/USRDIR/data/mp/0000ess0.btd\nmsgctxt \"mpt_0000ess0_10\"");
    ASSERT_NE(at, std::string::npos);
    // PO entries are parted by a blank line. The text up to the entry is joined to what follows
    // the next "\n\n", two characters further on, so exactly one entry disappears and 137 of the
    // 138 remain.
    writeText(patch / "texts/en.po", po.substr(0, at) + po.substr(po.find("\n\n", at) + 2));

    Outcome check = runQuill("check --patch " + patch.string() + " --lang en");
    EXPECT_EQ(check.status, 1);
    // The error names no line, since an entry that is absent has none. The summary still follows
    // it, and the count of errors makes the exit status 1.
    EXPECT_EQ(check.out, patch.string() +
                             "/texts/en.po: error: no text 'mpt_0000ess0_10': the topic file 0000ess0.btd asks for it, "
                             "and the game would show the id\n"
                             "en: 137 translated, 0 fuzzy, 0 untranslated (100.0% translated)\n1 error, 0 warnings\n");

    // The build of that patch would show the id: it stops before it writes anything.
    std::string out = scratch_.file("out");
    Outcome r = translate(out, "--lang en --patch " + patch.string());
    EXPECT_EQ(r.status, 1);
    // The build reports the same sentence as check, on standard error. A change of the wording
    // therefore has to be made in both expectations of this test.
    EXPECT_NE(r.err.find(patch.string() + "/texts/en.po: error: no text 'mpt_0000ess0_10': the topic file "
                                          "0000ess0.btd asks for it, and the game would show the id\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.out.find("Can't map"), std::string::npos);
    EXPECT_TRUE(fs::is_empty(out));
}

// For each problem, a copy of patch/ that has it and the exact line that quill check --lang en
// reports (with the file's line found in the changed file), and whether it is an error.
TEST_F(Translators, CheckReportsEachProblemAtItsLine)
{
    struct Case {
        const char* name;
        // Changes the copy; returns the expected report line after the patch folder's "/".
        std::function<std::string(const fs::path&)> make;
        // The exit status expected of check: 1 when the problem is an error, 0 when it is only a
        // warning. A warning has to appear in the report without failing the run.
        int status;
    };
    // Replaces the first place where `from` stands and returns the line on which the replacement
    // begins. Only the first line of `to` is looked for, so a replacement of several lines works.
    // That line must not occur earlier in the file. With an empty `to` the result means nothing,
    // and the caller ignores it.
    auto edit = [](const fs::path& file, const std::string& from, const std::string& to) {
        std::string text = readText(file);
        std::size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
        writeText(file, text);
        return lineOf(text, to.substr(0, to.find('\n')));
    };
    // Check reports a text at its msgid, which stands one line below the msgctxt, hence the added
    // one. Call it after the edit, since an inserted line moves the lines that follow.
    auto msgidLine = [](const fs::path& file, const std::string& id) {
        return lineOf(readText(file), "msgctxt \"" + id + "\"") + 1;
    };
    const std::vector<Case> cases = {
        {"po syntax",
         [&](const fs::path& p) {
             // A stray character after the closing quote makes the line unreadable as PO, so the
             // report can name only the line and no text id.
             std::size_t line =
                 edit(p / "texts/en.po", "msgstr \"The Lamp on the Cape\"", "msgstr \"The Lamp on the Cape\" x");
             return fmt::format("texts/en.po:{}: error: syntax error", line);
         },
         1},
        {"duplicate id",
         [&](const fs::path& p) {
             // The unchanged text is kept so that the line of the first definition is found in it.
             // New text is only added behind it, so that line number is still right in the changed
             // file.
             const std::string before = readText(p / "texts/en.po");
             std::string po = before + "\nmsgctxt \"s_0000ess0_002\"\nmsgid \"Mata\"\nmsgstr \"Again\"\n";
             writeText(p / "texts/en.po", po);
             return fmt::format("texts/en.po:{}: error: duplicate text id 's_0000ess0_002' (first defined at line {})",
                                lineOf(po, "msgid \"Mata\""), lineOf(before, "msgctxt \"s_0000ess0_002\"") + 1);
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
             // None of the characters that the English patch script maps is U+00E4. The report
             // must offer the line to add and the file it belongs in, which check derives from the
             // language's code.
             edit(p / "texts/en.po", "msgstr \"Dreams\"", "msgstr \"Tr\xC3\xA4ume\"");
             std::size_t line = msgidLine(p / "texts/en.po", "mpt_0000ess0_9");
             return fmt::format(
                 "texts/en.po:{}: error: 'mpt_0000ess0_9' uses '\xC3\xA4' (U+00E4), which no patch "
                 "script of the language maps to a glyph: the game would show garbage (add '#map_and_put_glyph "
                 "\xC3\xA4 (glyph_cur++)' to exe/langs/en.txt)",
                 line);
         },
         1},
        {"topic name too long",
         [&](const fs::path& p) {
             // The new name has 6 + 1 + 2 + 1 + 3 + 1 + 10 + 1 + 6 = 31 characters. They are
             // ASCII, one byte each, so the mapped length is 31 as well, beyond the 23 that the
             // field holds.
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
             // The doubled backslash in C++ puts the two characters \n into the file, and the PO
             // format reads them as a line break. The msgid has none at its end, and that
             // difference is what is reported.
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
             // The conversion is put into the msgid while the msgstr stays without one. The edit
             // begins at the msgid, so the returned line is already the one that check names.
             std::size_t line =
                 edit(p / "texts/en.po", "msgid \"Yume\"\nmsgstr \"Dreams\"", "msgid \"Yume %d\"\nmsgstr \"Dreams\"");
             return fmt::format(
                 "texts/en.po:{}: error: 'mpt_0000ess0_9': printf-style conversions differ (the msgid holds "
                 "one): number of format specifications in 'msgid' and 'msgstr' does not match",
                 line);
         },
         1},
        {"fuzzy",
         [&](const fs::path& p) {
             // The flag is a line of its own above the msgctxt and moves the msgid down by one.
             // The line is worked out in the return statement, after the edit, so it already
             // counts the new line.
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
             // The whole line is removed, so the report has a file but no line number. The run
             // below asks for --lang en and still reports the Spanish catalogue: catalogues are
             // checked whatever language was chosen.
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
             // The wrong instruction is put in front of the first TEXT as a line of its own, so
             // the script is otherwise intact. The number appears twice because the parser's
             // message already holds it.
             std::size_t line = edit(p / "script/s_0001ess0.dat.txt", "  TEXT", "  TXET 1\n  TEXT");
             return fmt::format("script/s_0001ess0.dat.txt:{}: error: Unknown instruction 'TXET' at line {}", line,
                                line);
         },
         1},
        {"missing part",
         [&](const fs::path& p) {
             // A missing folder is reported with a slash at its end and without a line, which
             // tells it from a missing file.
             fs::remove_all(p / "images/en");
             return std::string("images/en/: error: missing: a build of 'en' reads it");
         },
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh copy in a folder of its own, removed at the end of the
        // round. One case's mistake can't show up in the report of the next.
        test::TempDir dir;
        fs::path patch = copyPatch(dir.path() / "p");
        // make() changes the copy and works out the expected line, so it has to run before the
        // program does.
        std::string expected = patch.string() + "/" + c.make(patch);
        Outcome r = runQuill("check --patch " + patch.string() + " --lang en");
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        // The line breaks on both sides demand a whole line, and the one put before the output
        // lets the first line match too. Other lines are allowed: the renamed id, for example,
        // also leaves an entry that no script uses.
        EXPECT_NE(("\n" + r.out).find("\n" + expected + "\n"), std::string::npos) << expected << "\n" << r.out;
    }
}

TEST_F(Translators, PatchThatLacksAPartFailsBeforeAnyOutput)
{
    fs::path patch = copyPatch(scratch_.path() / "p");
    // Parts of two kinds are removed, one script of the language and a folder shared by the
    // languages. The message has to list what is missing in one go, so a translator need not build
    // again to learn of the next part.
    fs::remove(patch / "exe/langs/es.txt");
    fs::remove_all(patch / "dummies");
    std::string out = scratch_.file("out");
    Outcome r = translate(out, "--lang es --patch " + patch.string());
    EXPECT_EQ(r.status, 1);
    // Takes the text from the last "quill: " to the end, so only the final message is compared,
    // and compared completely. Lines printed before it don't matter here.
    EXPECT_EQ(r.err.substr(r.err.rfind("quill: ")),
              "quill: The patch archive lacks what the build needs: exe/langs/es.txt, dummies/dummy.ahx, "
              "dummies/dummy.adx, dummies/dummy.pmf\n");
    EXPECT_TRUE(fs::is_empty(out));
}

TEST_F(Translators, ScriptErrorsOfABuildNameTheirFile)
{
    fs::path patch = copyPatch(scratch_.path() / "p");
    // The directive is added at the end of a script shared by the languages. Even so the message
    // has to name exe/post.txt with its line, not the script of the language being built.
    writeText(patch / "exe/post.txt", readText(patch / "exe/post.txt") + "#bogus\n");
    Outcome r = translate(scratch_.file("a"), "--lang en --patch " + patch.string());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(fmt::format("{}/exe/post.txt:{}: error: Unknown #bogus\n", patch.string(),
                                     lineOf(readText(patch / "exe/post.txt"), "#bogus"))),
              std::string::npos)
        << r.err;

    patch = copyPatch(scratch_.path() / "q");
    writeText(patch / "script/s_0002nag0.dat.txt", "RETURN\nNOPE 1\n");
    r = translate(scratch_.file("b"), "--lang en --patch " + patch.string());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(
        r.err.find(patch.string() + "/script/s_0002nag0.dat.txt:2: error: Unknown instruction 'NOPE' at line 2\n"),
        std::string::npos)
        << r.err;
}

TEST_F(Translators, HostilePatchesAreRefused)
{
    // Outside the patch: a FIFO, which would block anything that opened it, and a folder.
    fs::path outside = scratch_.path() / "outside";
    fs::create_directories(outside / "folder");
    // Made before the cases, which link to it. An ASSERT, since a link to nothing would test
    // something else than a link to an existing place outside.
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
             // A relative link is resolved from the folder that holds it, so the path is worked
             // out from p / "images" and not from the patch or the working folder. Worked out from
             // elsewhere, the link could point at nothing.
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
        // Two commands with different tasks must give the same refusal. It belongs to opening the
        // patch, not to what check goes on to examine.
        for (const std::string command : {"check --patch ", "languages --patch "}) {
            Outcome r = runQuill(command + patch.string());
            EXPECT_EQ(r.status, 1);
            // The whole of standard error is compared, so the link is the only thing reported, and
            // by its path inside the patch, not by the place it leads to.
            EXPECT_EQ(r.err, "quill: The link '" + patch.string() + c.message + "\n");
        }
    }

    // A link that stays inside the folder is followed.
    fs::path inside = copyPatch(scratch_.path() / "inside");
    // The target "en" is relative to images/, so the link stands for images/en in the same patch.
    // It shows that links as such are not refused, only those that leave the folder or loop.
    fs::create_symlink("en", inside / "images/xx");
    EXPECT_EQ(runQuill("check --patch " + inside.string()).status, 0);

    // A language code that climbs out of the patch names parts that are not there.
    fs::path climb = copyPatch(scratch_.path() / "climb");
    writeText(climb / "locale/up.txt", "[lang]\nid = 99\nname = Up\nacro = ../../outside/fifo\n");
    // The code is put into the paths as it stands. On disk, images/../../outside/fifo resolves to
    // the FIFO made above, yet the message has to list it as lacking, like the two files. Opening
    // it instead would block the run.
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
            // The inner block closes the writer and its stream before quill starts. Otherwise the
            // program could read an archive that is not written out yet.
            FileStream out(zip, FileMode::WriteNew);
            ZipWriter writer(out);
            // A valid catalogue comes first, so the archive has something that languages can list
            // and the name of the second entry is what gets it refused. The third name uses a
            // backslash, which has to count as a separator as well.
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

namespace {

// The report lines of a check run, without the patch folder in front.
std::vector<std::string> reportLines(const Outcome& r, const fs::path& patch)
{
    std::vector<std::string> lines;
    for (std::string line : split(r.out, '\n')) {
        // The prefix ends with a slash, so one more character than the folder's path is cut. Lines
        // that don't begin with the folder, such as the summaries and the count of errors, are
        // kept as they are.
        if (startsWith(line, patch.string() + "/")) line = line.substr(patch.string().size() + 1);
        lines.push_back(line);
    }
    return lines;
}

// Compares whole lines. A line that merely contains the expected text, or goes on after it, does
// not count, which is stricter than a search in the output.
bool hasLine(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// 89 characters (U+0100 and on) mapped after the 7 of the English script: the 89th would get
// the code 0x100, one past the font's last.
std::size_t mapTooManyCharacters(const fs::path& patch)
{
    std::string script = readText(patch / "exe/langs/en.txt");
    // The seven English characters use 0xA1 to 0xA7, so character number i, counted from zero,
    // gets 0xA8 + i. The last one, i = 88, gets 0xA8 + 0x58 = 0x100. It is U+0100 + 88 = U+0158,
    // the letter named in the expected message.
    for (char32_t c = 0x100; c < 0x100 + 89; ++c) {
        std::string character;
        appendUtf8(character, c);
        script += "#map_and_put_glyph " + character + " (glyph_cur++)\n";
    }
    writeText(patch / "exe/langs/en.txt", script);
    // Each line ends with a line break, so the number of breaks is the number of the last line,
    // the one that goes too far.
    return std::size_t(std::count(script.begin(), script.end(), '\n'));
}

}  // namespace

// A character mapped past the font's last free code would be cut to a byte and stand for
// another character (0x10A is a line break): check names the script's line, the build stops.
TEST_F(Translators, MappingPastTheFontsLastCodeIsAnError)
{
    fs::path patch = copyPatch(scratch_.path() / "p");
    const std::size_t line = mapTooManyCharacters(patch);
    // Shared by both runs below: check and the build have to give the same explanation, and only
    // the path in front of it differs.
    const std::string problem =
        "'\xC5\x98' would get the code 0x100, past the font's last code 0xFF (the free codes end there: the font "
        "has no room for more characters)";
    Outcome check = runQuill("check --patch " + patch.string() + " --lang en");
    EXPECT_EQ(check.status, 1);
    EXPECT_TRUE(hasLine(reportLines(check, patch), fmt::format("exe/langs/en.txt:{}: error: {}", line, problem)))
        << check.out;

    std::string out = scratch_.file("out");
    // The same patch must not build. Without that refusal the character would be stored as the low
    // byte of 0x100, which is 0.
    Outcome r = translate(out, "--lang en --patch " + patch.string());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(fmt::format("{}/exe/langs/en.txt:{}: error: {}\n", patch.string(), line, problem)),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(fs::is_empty(out));
}

// The pictures and files that a build would use wrongly or not at all, each with its report
// line; the translated pictures of es are compared with the English ones, or with the game's.
TEST_F(Translators, CheckReportsPicturesAndFilesNoBuildReads)
{
    // Two real pictures of different size, 64x32 and 32x16. Put under the wrong name, each is
    // still a valid GIM, so the report concerns where it lies or what it replaces and not its
    // contents.
    const Bytes title = readWholeFile((kPatch / "images/en/title.gim").string());
    const Bytes menu = readWholeFile((kPatch / "images/en/menu.gim").string());
    auto put = [](const fs::path& file, const Bytes& bytes) {
        fs::create_directories(file.parent_path());
        writeWholeFile(file.string(), bytes);
    };
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        // Holds the language and, in some cases, --disc. Without a disc a picture is compared with
        // the English one of its name; with a disc the game's own files are known, so check can
        // also tell that a name exists nowhere.
        std::string options;
        std::string line;  // after the patch folder's "/"
        int status;
    };
    const std::vector<Case> cases = {
        {"another size", [&](const fs::path& p) { put(p / "images/es/title.gim", menu); }, "--lang es",
         "images/es/title.gim: error: 32x16, 32 bits per pixel; images/en/title.gim is 64x32, 32 bits per pixel: the "
         "game would show it wrong (quill img gim-update writes an edited picture into a copy of the game's GIM, "
         "keeping its size and format)",
         1},
        {"another size than the game's", [&](const fs::path& p) { put(p / "images/es/title.gim", menu); },
         "--lang es --disc " + sample(),
         "images/es/title.gim: error: 32x16, 32 bits per pixel; the game's title.gim is 64x32, 32 bits per pixel: "
         "the game would show it wrong (quill img gim-update writes an edited picture into a copy of the game's "
         "GIM, keeping its size and format)",
         1},
        {"another format",
         [&](const fs::path& p) {
             // As big as the title, but 4 bits per pixel with a palette of 16 colours.
             test::GimPicture pixels{
                 4, 4, 64, 32, 8, test::tiles(4, 4, 64, 32, 8, [](int x, int) { return std::uint32_t(x % 16); })};
             // The picture is built with the title's width and height, so only the pixel format
             // differs. x % 16 keeps the indices within the 16 colours of the palette, and the
             // palette makes each colour opaque and different from the others.
             put(p / "images/es/title.gim", test::gimFile(true, pixels, test::palette32(16, [](int i) {
                                                              return 0xFF000000u | std::uint32_t(i);
                                                          })));
         },
         "--lang es",
         "images/es/title.gim: error: 64x32, 4 bits per pixel with 16 colours; images/en/title.gim is 64x32, 32 bits "
         "per pixel: the game would show it wrong (quill img gim-update writes an edited picture into a copy of the "
         "game's GIM, keeping its size and format)",
         1},
        {"text", [&](const fs::path& p) { put(p / "images/es/title.gim", toBytes("Titel\n")); }, "--lang es",
         "images/es/title.gim: error: text, not a GIM: the build would put it into the game as its 'title.gim' "
         "(quill img gim-update writes an edited picture into a copy of the game's GIM)",
         1},
        {"PNG",
         [&](const fs::path& p) {
             // These twelve bytes are only the beginning of a PNG, not a whole picture. The kind
             // has to be told from the start of the file, and the message names it so the
             // translator knows what was put there.
             put(p / "images/es/menu.gim", Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13});
         },
         "--lang es",
         "images/es/menu.gim: error: a PNG picture, not a GIM: the build would put it into the game as its "
         "'menu.gim' (quill img gim-update writes an edited picture into a copy of the game's GIM)",
         1},
        {"no language folder", [&](const fs::path& p) { put(p / "images/title.gim", title); }, "--lang es",
         "images/title.gim: error: not in a language's folder, so no build uses it: a language's pictures go into "
         "images/<acro>/ (such as images/en/title.gim)",
         1},
        {"misspelt folder", [&](const fs::path& p) { put(p / "image/es/title.gim", title); }, "--lang es",
         "image/: error: not a part of a patch: no build reads it and quill pack leaves it out (did you mean "
         "'images/'?)",
         1},
        {"folder of no language", [&](const fs::path& p) { put(p / "images/ES/title.gim", title); }, "--lang es",
         "images/ES/: error: no build reads it: the pictures of 'es' go into images/es/", 1},
        {"name in another case", [&](const fs::path& p) { put(p / "images/es/Title.GIM", title); }, "--lang es",
         "images/es/Title.GIM: error: never used: a picture replaces the game's file of exactly its name, and the "
         "name is 'title.gim'",
         1},
        {"name in another case on the disc", [&](const fs::path& p) { put(p / "images/es/Logo.gim", title); },
         "--lang es --disc " + sample(),
         "images/es/Logo.gim: error: never used: a picture replaces the game's file of exactly its name, and the "
         "name is 'logo.gim'",
         1},
        {"name on no disc", [&](const fs::path& p) { put(p / "images/es/titel.gim", title); },
         "--lang es --disc " + sample(),
         "images/es/titel.gim: error: never used: no file of the game is named 'titel.gim'", 1},
        {"name the English pictures lack", [&](const fs::path& p) { put(p / "images/es/logo.gim", title); },
         "--lang es",
         "images/es/logo.gim: warning: no English picture images/en/logo.gim to compare it with: quill check --disc "
         "IMAGE compares it with the game's",
         0},
        {"a picture's source beside it", [&](const fs::path& p) { put(p / "images/es/title.png", toBytes("x")); },
         "--lang es", "images/es/title.png: warning: no build reads it: only '.gim' files replace the game's pictures",
         0},
        {"hidden by update/", [&](const fs::path& p) { put(p / "images/es/start.gim", title); }, "--lang es",
         "images/es/start.gim: warning: never used: update/START.GIM replaces the game's 'start.gim' in every "
         "language, before the pictures of a language",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        fs::path patch = copyPatch(dir.path() / "p");
        c.make(patch);
        Outcome r = runQuill("check --patch " + patch.string() + " " + c.options);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        // The exact line must be present, including its advice. Other lines may stand beside it,
        // and the status tells whether any of them was an error.
        EXPECT_TRUE(hasLine(reportLines(r, patch), c.line)) << c.line << "\n" << r.out;
    }
}

// gettext's rule for printf-style conversions: compared in entries flagged c-format, or whose
// msgid holds a conversion; a "%" of prose elsewhere is no conversion. msgfmt --check reports
// the same entries of the same file.
TEST_F(Translators, ConversionsAreComparedAsGettextDoes)
{
    fs::path patch = copyPatch(scratch_.path() / "p");
    struct Entry {
        // Holds the complete flag line with its line break, or nothing. It can thus be put
        // directly before the msgctxt without leaving an empty line inside the entry.
        const char* flags;
        const char* msgid;
        const char* msgstr;
        bool error;
    };
    // "% o" in "50% off!" has the form of a conversion with the space flag, yet must not count
    // without c-format. With the flag, "% R" is wrong while "%%" is right, the types must agree as
    // well as the number, and numbered arguments may change places. Some literals are split
    // because a hex escape would take the letters "ce" as further digits.
    const Entry entries[] = {
        {"", "50% off!", "Zu 50 % Rabatt!", false},
        {"", "100%, really.", "100%, vraiment.", false},
        {"", "at 100% since", "\xC3\xA0 100 % depuis", false},
        {"#, c-format\n", "%d coins",
         "%d pi\xC3\xA8"
         "ces",
         false},
        {"#, c-format\n", "%d coins",
         "pi\xC3\xA8"
         "ces",
         true},
        {"#, c-format\n", "%d%% off", "%d %% Rabatt", false},
        {"#, c-format\n", "%d%% off", "%d % Rabatt", true},
        {"#, c-format\n", "%s has %d", "%s a %s", true},
        {"#, c-format\n", "%1$s has %2$d", "%2$d chez %1$s", false},
        {"#, no-c-format\n", "%d coins",
         "pi\xC3\xA8"
         "ces",
         false},
    };
    std::string po = readText(patch / "texts/en.po");
    std::map<std::size_t, bool> expected;  // msgid line: an error expected
    for (std::size_t i = 0; i < std::size(entries); ++i) {
        const Entry& e = entries[i];
        po += fmt::format("\n{}msgctxt \"fmt_{}\"\n", e.flags, i);
        // Taken after the msgctxt line was added and before the msgid is. The breaks so far count
        // the finished lines, so one more is the line that the msgid is about to get.
        expected[std::size_t(std::count(po.begin(), po.end(), '\n')) + 1] = e.error;
        po += fmt::format("msgid \"{}\"\nmsgstr \"{}\"\n", e.msgid, e.msgstr);
    }
    writeText(patch / "texts/en.po", po);

    Outcome check = runQuill("check --patch " + patch.string() + " --lang en");
    std::set<std::size_t> ours;
    const std::string prefix = patch.string() + "/texts/en.po:";
    // Keeps only reports about conversions. The file already contains other entries, and the added
    // ones are used by no script, so warnings about them would spoil the comparison. stoul stops
    // at the colon after the line number.
    for (const std::string& line : split(check.out, '\n'))
        if (startsWith(line, prefix) && line.find("printf-style conversions differ") != std::string::npos)
            ours.insert(std::size_t(std::stoul(line.substr(prefix.size()))));
    // -c switches on the format checks and the compiled catalogue is thrown away, since only the
    // messages matter. msgfmt has to be installed for this test.
    Outcome msgfmt = test::runSplit("msgfmt -c -o /dev/null '" + (patch / "texts/en.po").string() + "'");
    std::set<std::size_t> theirs;
    const std::string msgfmtPrefix = (patch / "texts/en.po").string() + ":";
    // msgfmt names the msgstr's line, check the msgid's: both stand for the entry.
    for (const std::string& line : split(msgfmt.err, '\n')) {
        // Lines without the file's path, such as a closing count, and warnings are skipped. What
        // is left begins with a line number.
        if (!startsWith(line, msgfmtPrefix) || line.find(": warning: ") != std::string::npos) continue;
        std::size_t at = std::size_t(std::stoul(line.substr(msgfmtPrefix.size())));
        auto entry = expected.upper_bound(at);
        if (entry != expected.begin()) theirs.insert(std::prev(entry)->first);
    }

    std::set<std::size_t> errors;
    for (const auto& [line, error] : expected)
        if (error) errors.insert(line);
    // Both programs are held to the same written expectation, not just to each other. A rule that
    // both applied differently from the table would otherwise go unnoticed.
    EXPECT_EQ(ours, errors) << check.out;
    EXPECT_EQ(theirs, errors) << msgfmt.err;
    EXPECT_EQ(check.status, 1);

    // Without a flag, a msgid that holds a conversion has it compared all the same.
    fs::path unflagged = copyPatch(scratch_.path() / "q");
    // Here the flag line is left out altogether. "%s" in the msgid is enough for the comparison,
    // and the message states that reason in its brackets.
    std::string text = readText(unflagged / "texts/en.po") + "\nmsgctxt \"fmt\"\nmsgid \"%s wins\"\nmsgstr \"gagne\"\n";
    writeText(unflagged / "texts/en.po", text);
    Outcome r = runQuill("check --patch " + unflagged.string() + " --lang en");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(hasLine(reportLines(r, unflagged),
                        fmt::format("texts/en.po:{}: error: 'fmt': printf-style conversions differ (the msgid holds "
                                    "one): number of format specifications in 'msgid' and 'msgstr' does not match",
                                    lineOf(text, "msgid \"%s wins\""))))
        << r.out;
}

// Every PO file of the repository and of the tests' patches passes msgfmt --check.
TEST(TranslatorsPo, MsgfmtAgreesWithEveryPoFile)
{
    // Counted so that the test can't pass by finding nothing, for instance when the source folder
    // is wrong.
    std::size_t files = 0;
    // An explicit iterator is used instead of a range loop, because the body has to tell the
    // iterator not to enter a folder.
    for (auto it = fs::recursive_directory_iterator(QUILL_SOURCE_DIR); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path& path = it->path();
        const std::string name = path.filename().string();
        // Build folders and the checkout's own files hold no sources.
        if (it->is_directory() && (startsWith(name, "build") || startsWith(name, "."))) {
            // Without this call, `continue` would skip only the folder's own entry, and the walk
            // would still go down into it.
            it.disable_recursion_pending();
            continue;
        }
        if (path.extension() != ".po") continue;
        ++files;
        const std::string relative = fs::relative(path, QUILL_SOURCE_DIR).string();
        SCOPED_TRACE(relative);
        Outcome r = test::runSplit("msgfmt -c -o /dev/null '" + path.string() + "'");
        EXPECT_EQ(r.status, 0) << r.err;
    }
    // The repository has at least the English and the Spanish texts.
    EXPECT_GE(files, 2u);
}

// What check calls an error does not build from a translator's patch: the check's lines go to
// standard error, and nothing is written; with --quiet too.
TEST_F(Translators, TranslateRefusesAPatchWithErrors)
{
    struct Case {
        const char* name;
        std::function<std::string(const fs::path&)> make;  // the expected line after the folder's "/"
    };
    auto msgidLine = [](const fs::path& file, const std::string& id) {
        // The msgid stands on the line after the msgctxt. The cases call this after their edit,
        // while they put the expected line together.
        return lineOf(readText(file), "msgctxt \"" + id + "\"") + 1;
    };
    auto edit = [](const fs::path& file, const std::string& from, const std::string& to) {
        std::string text = readText(file);
        std::size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
        writeText(file, text);
    };
    const std::vector<Case> cases = {
        {"emoji",
         [&](const fs::path& p) {
             // This character lies beyond U+FFFF, and the glyph table has one 16-bit unit for each
             // code. The message therefore must not offer a #map_and_put_glyph line, as it does
             // for other unmapped characters.
             edit(p / "texts/en.po", "msgstr \"Dreams\"", "msgstr \"Dreams \xF0\x9F\x98\x80\"");
             return fmt::format(
                 "texts/en.po:{}: error: 'mpt_0000ess0_9' uses '\xF0\x9F\x98\x80' (U+1F600), which no "
                 "patch script of the language maps to a glyph: the game would show garbage (a character beyond "
                 "U+FFFF is none the font can draw: write it otherwise)",
                 msgidLine(p / "texts/en.po", "mpt_0000ess0_9"));
         }},
        {"topic name cut",
         [&](const fs::path& p) {
             // The text has 24 characters, 19 up to the dash, the dash, and 4 after it. The dash
             // is three bytes in UTF-8 but one after the mapping, so the result is 24 and not 26,
             // just one over the field's 23.
             edit(p / "texts/en.po", "msgstr \"Dreams\"", "msgstr \"Dreams of a keeper \xE2\x80\x94 yes\"");
             return fmt::format(
                 "texts/en.po:{}: error: 'mpt_0000ess0_9' is 24 bytes after the character mapping; "
                 "the topic name field holds 23, so the game shows it cut",
                 msgidLine(p / "texts/en.po", "mpt_0000ess0_9"));
         }},
        {"missing id",
         [&](const fs::path& p) {
             // The same rename as in the test of check, now to show that the build looks up the
             // ids of the scripts before it writes anything.
             edit(p / "texts/en.po", "msgctxt \"s_0000ess0_002\"", "msgctxt \"s_0000ess0_002b\"");
             return std::string(
                 "script/s_0000ess0.dat.txt:28: error: texts/en.po has no text 's_0000ess0_002': the "
                 "game shows the id");
         }},
    };
    for (const Case& c : cases)
        for (const std::string quiet : {"", " --quiet"}) {
            // The name alone would not tell which of the two runs failed, so the option is added
            // to it.
            SCOPED_TRACE(c.name + quiet);
            test::TempDir dir;
            fs::path patch = copyPatch(dir.path() / "p");
            std::string line = c.make(patch);
            std::string out = (dir.path() / "out").string();
            Outcome r = translate(out, "--lang en --patch " + patch.string() + quiet);
            EXPECT_EQ(r.status, 1);
            EXPECT_NE(r.err.find(patch.string() + "/" + line + "\n"), std::string::npos) << line << "\n" << r.err;
            // The last message sums up the refusal. Its beginning and end are compared but not the
            // count between them, and the end has to give the command that shows the full report
            // for this patch and language.
            const std::string last = r.err.substr(r.err.rfind("quill: "));
            EXPECT_TRUE(last.starts_with("quill: The patch has ")) << r.err;
            EXPECT_TRUE(last.ends_with(
                fmt::format(" for 'en' (quill check --patch {} --lang en): nothing was built\n", patch.string())))
                << r.err;
            // Nothing goes to standard output, with or without --quiet. A script that reads the
            // summary of a successful build from there gets no half answer.
            EXPECT_EQ(r.out, "");
            EXPECT_TRUE(fs::is_empty(out));
        }

    // The built-in archive builds as before, and the summary tells that every text was found.
    std::string out = scratch_.file("builtin");
    Outcome r = translate(out, "--lang en --quiet");
    ASSERT_EQ(r.status, 0) << r.err;
    // Even --quiet leaves this summary as the start of the output. A number other than 0 would
    // mean that the built-in texts and scripts no longer fit together.
    EXPECT_TRUE(r.out.starts_with("game translated successfully to english! (0 texts could not be mapped)\n")) << r.out;
}

// What parses and still builds a broken game, each an error of check at the script's line and
// a refused build: glyphs outside the font's table or at the code of another character, a
// character or a code twice, a language number the game lacks, records outside the loaded
// program or over its header, a literal text beyond ASCII; and what only the player's disc tells,
// which translate checks against it: a picture of another size than the game's, an update/ file
// that replaces nothing. The build's own refusal (the one of
// the built-in archive too) is shown through quill patch, which holds a language's scripts to it.
TEST_F(Translators, MeaningOfScriptsAndSourcesIsCheckedAndRefusesTheBuild)
{
    auto edit = [](const fs::path& file, const std::string& from, const std::string& to) {
        std::string text = readText(file);
        std::size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
        writeText(file, text);
    };
    // Adds lines at the end and returns the number of the last one, which holds because the added
    // text ends with a line break. When two lines are added, the problem must be in the second.
    auto append = [](const fs::path& file, const std::string& lines) {
        std::string text = readText(file) + lines;
        writeText(file, text);
        return std::size_t(std::count(text.begin(), text.end(), '\n'));
    };
    // Serves as a path inside the patch, joined to the copy of each case. The line helper below
    // reads the changed file, so it has to be called after the edit.
    const fs::path es = "exe/langs/es.txt";
    auto esLine = [&](const fs::path& p, const std::string& needle) { return lineOf(readText(p / es), needle); };
    struct Case {
        const char* name;
        // Changes the copy; returns the expected report line after the patch folder's "/".
        std::function<std::string(const fs::path&)> make;
        bool script;  // a patch script's problem, which quill patch --lang refuses too (as the build does)
    };
    // The range follows from the table: 0xF3E40 + 2 * 0xA1 = 0xF3F82 is the first free glyph's
    // place, and the second byte of code 0xFF is at 0xF3E40 + 2 * 0xFF + 1 = 0xF403F.
    const std::string area = "outside the font's free glyphs (0xF3F82 to 0xF403F)";
    const std::vector<Case> cases = {
        {"no @ glyph_addr",
         [&](const fs::path& p) {
             // An empty line takes the directive's place, so the lines below keep their numbers.
             // The first glyph is then written at address 0, and the message has to name the
             // directive that is absent.
             edit(p / es, "@ glyph_addr\n", "\n");
             return fmt::format(
                 "exe/langs/es.txt:{}: error: the glyph of '\xC3\xA1' (U+00E1) is written at 0x0, {}: "
                 "the script needs '@ glyph_addr' before its first glyph",
                 esLine(p, "#map_and_put_glyph \xC3\xA1"), area);
         },
         true},
        {"codes that are not free",
         [&](const fs::path& p) {
             // Only the start of the counter changes. The codes then run from 0x41, the ASCII code
             // of 'A', which the game's own font already uses.
             edit(p / es, "#set glyph_cur glyph_base", "#set glyph_cur 0x41");
             return fmt::format(
                 "exe/langs/es.txt:{}: error: '\xC3\xA1' (U+00E1) gets the code 0x41, which is not one "
                 "of the font's free codes (glyph_base 0xA1 to 0xFF): it would draw over one of the "
                 "game's own characters",
                 esLine(p, "#map_and_put_glyph \xC3\xA1"));
         },
         true},
        {"glyph at another code's place",
         [&](const fs::path& p) {
             // The first letter takes 0xA1 and leaves the counter at 0xA2, and each glyph written
             // moves the place on by one code. += gives the raised value, so the second letter
             // gets 0xA4 while its glyph lands at 0xA2: code and place no longer agree.
             edit(p / es, "#map_and_put_glyph \xC3\xA9 (glyph_cur++)", "#map_and_put_glyph \xC3\xA9 (glyph_cur+=2)");
             return fmt::format(
                 "exe/langs/es.txt:{}: error: the glyph of '\xC3\xA9' (U+00E9) is written at the place "
                 "of the code 0xA2, but the character gets the code 0xA4: the game would draw another "
                 "character; give each glyph the next code with (glyph_cur++) after '#set glyph_cur "
                 "glyph_base'",
                 esLine(p, "#map_and_put_glyph \xC3\xA9"));
         },
         true},
        {"a character twice",
         [&](const fs::path& p) {
             // The second mapping comes last, with the next free code at the right place. Only the
             // repeated character is wrong, and the message has to name both lines.
             std::size_t line = append(p / es, "#map_and_put_glyph \xC3\xA1 (glyph_cur++)\n");
             return fmt::format(
                 "exe/langs/es.txt:{}: error: '\xC3\xA1' (U+00E1) is mapped at line {} already: each "
                 "character gets one code",
                 line, esLine(p, "#map_and_put_glyph \xC3\xA1"));
         },
         true},
        {"a code twice",
         [&](const fs::path& p) {
             // The place is set back to the first glyph before the code glyph_base is used, so
             // code and place agree. What is left to report is that 0xA1 belongs to another
             // character already.
             std::size_t line = append(p / es, "@ glyph_addr\n#map_and_put_glyph \xC3\x9F glyph_base\n");
             return fmt::format(
                 "exe/langs/es.txt:{}: error: the code 0xA1 is '\xC3\xA1' (U+00E1)'s, at line {}, "
                 "already: each glyph gets a code of its own",
                 line, esLine(p, "#map_and_put_glyph \xC3\xA1"));
         },
         true},
        {"ASCII",
         [&](const fs::path& p) {
             std::size_t line = append(p / es, "#map_and_put_glyph a (glyph_cur++)\n");
             return fmt::format(
                 "exe/langs/es.txt:{}: error: 'a' (U+0061) needs no glyph: the font has every ASCII "
                 "character at its own code",
                 line);
         },
         true},
        {"two characters",
         [&](const fs::path& p) {
             std::size_t line = append(p / es, "#map_and_put_glyph \xC3\x9Fx (glyph_cur++)\n");
             return fmt::format(
                 "exe/langs/es.txt:{}: error: '\xC3\x9Fx' is more than one character: a line maps "
                 "one, and only '\xC3\x9F' (U+00DF) would be mapped",
                 line);
         },
         true},
        {"language number the game lacks",
         [&](const fs::path& p) {
             edit(p / es, "#set lang_id 1", "#set lang_id 9");
             return fmt::format(
                 "exe/langs/es.txt:{}: error: lang_id is 9, which the game does not know: its text "
                 "languages are the numbers 0 to 7 (lang_id_last of exe/pre.txt)",
                 esLine(p, "#set lang_id"));
         },
         true},
        {"record outside the loaded program",
         [&](const fs::path& p) {
             // The displacement is added to the address: 0x7FFFFF00 + 0x54 = 0x7FFFFF54. The
             // expected text stops before the end of the segment, a number that depends on the
             // executable, and so the lines are compared by their beginning.
             std::size_t line = append(p / es, "u4 @ 0x7FFFFF00 : 1\n");
             return fmt::format(
                 "exe/langs/es.txt:{}: error: the record at 0x7FFFFF00 writes 4 bytes at file offset "
                 "0x7FFFFF54, outside the executable's loaded segments (file offsets 0x54 to ",
                 line);
         },
         true},
        {"record over the ELF header",
         [&](const fs::path& p) {
             // With the usual displacement of 0x54 an address from 0 up lands behind the header.
             // It is set to 0 first, so that address 0x10 is also file offset 0x10.
             std::size_t line = append(p / es, "#set patch_displace 0\nu2 @ 0x10 : 1\n");
             return fmt::format(
                 "exe/langs/es.txt:{}: error: the record at 0x00000010 writes 2 bytes at file offset "
                 "0x10, over the executable's ELF header (file offsets 0 to 0x53)",
                 line);
         },
         true},
        {"picture of another size than the game's, without an English one",
         [&](const fs::path& p) {
             // The Spanish folder gets a valid picture for which images/en has no counterpart.
             // Only the game's own file on the disc can show that the size is wrong.
             fs::copy_file(p / "images/en/title.gim", p / "images/es/logo.gim");
             return std::string(
                 "images/es/logo.gim: error: 64x32, 32 bits per pixel; the game's logo.gim is 16x8, 32 "
                 "bits per pixel: the game would show it wrong (quill img gim-update writes an edited "
                 "picture into a copy of the game's GIM, keeping its size and format)");
         },
         false},
        {"update/ file of a name on no disc",
         [&](const fs::path& p) {
             writeText(p / "update/credit.txt", "Credits\n");
             return std::string(
                 "update/credit.txt: error: never used: a file of update/ replaces the game's file of "
                 "its name, and no file of the game is named 'credit.txt'");
         },
         false},
        {"literal text beyond ASCII",
         [&](const fs::path& p) {
             const fs::path source = p / "script/s_0000ess0.dat.txt";
             // The line is looked up before the edit, because the text it searches for is then
             // replaced. The edit stays within the line, so the number remains right. Of the two
             // letters beyond ASCII the message names the first.
             const std::size_t line = lineOf(readText(source), "TEXT           \"\\n\"");
             edit(source, "TEXT           \"\\n\"", "TEXT           \"Gr\xC3\xBC\xC3\x9F Gott\"");
             return fmt::format(
                 "script/s_0000ess0.dat.txt:{0}: error: The literal text \"Gr\xC3\xBC\xC3\x9F Gott\" "
                 "holds '\xC3\xBC' (U+00FC), which reaches the game unmapped and shows as garbage: a "
                 "literal text is ASCII only; put the text into the table and write its id as $id (at "
                 "line {0})",
                 line);
         },
         false},
    };
    const std::string exe = scratch_.file("BOOT.BIN");
    // quill patch works on an executable and not on a disc, so the sample's BOOT.BIN is taken out
    // once. The cases only read it and write their result into their own folder.
    writeWholeFile(exe, fileOf(sample(), "PSP_GAME/SYSDIR/BOOT.BIN"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        fs::path patch = copyPatch(dir.path() / "p");
        const std::string line = c.make(patch);
        Outcome check = runQuill("check --patch " + patch.string() + " --lang es --disc " + sample());
        EXPECT_EQ(check.status, 1);
        const std::vector<std::string> lines = reportLines(check, patch);
        // Counts the matching lines instead of looking for one, since a mistake in a script must
        // not be told again for each text or glyph it touches.
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(line); }),
                  1)
            << line << "\n"
            << check.out;
        // The start of the total line has to read exactly "1 error, ". The count of warnings after
        // it is left open.
        EXPECT_NE(check.out.find("\n1 error, "), std::string::npos) << check.out;

        const std::string out = (dir.path() / "out").string();
        // No --disc is given here: translate has the disc as its input and must find the same
        // picture and update/ problems against it.
        Outcome r = translate(out, "--lang es --patch " + patch.string());
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(patch.string() + "/" + line), std::string::npos) << line << "\n" << r.err;
        EXPECT_TRUE(fs::is_empty(out));

        // The remaining cases concern pictures, update/ files and script sources, for which quill
        // patch is not expected to fail.
        if (!c.script) continue;
        Outcome patched =
            runQuill("patch --lang es --patch " + patch.string() + " " + exe + " " + (dir.path() / "b").string());
        EXPECT_EQ(patched.status, 1);
        // quill patch writes "file:line: message" where check writes "file:line: error: message".
        // The expected text is therefore joined from the parts around ": error: ", whose nine
        // characters are left out.
        EXPECT_NE(
            patched.err.find(line.substr(0, line.find(": error: ")) + ": " + line.substr(line.find(": error: ") + 9)),
            std::string::npos)
            << patched.err;
    }
}

// A #set that fails is one error: the scripts read on, and what only follows from it (the
// name unknown in exe/post.txt, the characters of the lines after it unmapped) is not repeated.
TEST_F(Translators, FailedLanguageNumberIsOneError)
{
    fs::path patch = copyPatch(scratch_.path() / "p");
    std::string script = readText(patch / "exe/langs/es.txt");
    // 14 is the length of "#set lang_id 1". The line keeps its place, so its number can be taken
    // from the changed text.
    script.replace(script.find("#set lang_id 1"), 14, "#set lang_id deutsch");
    writeText(patch / "exe/langs/es.txt", script);
    Outcome check = runQuill("check --patch " + patch.string() + " --lang es");
    EXPECT_EQ(check.status, 1);
    // The complete output is compared, which is how the absence of follow-up errors is shown: one
    // problem line, the summary with its usual counts, and the total.
    EXPECT_EQ(check.out, fmt::format("{}/exe/langs/es.txt:{}: error: Unknown value 'deutsch' (lang_id is the game's "
                                     "number of the text language: 0 to 7)\n"
                                     "es: 138 translated, 0 fuzzy, 0 untranslated (100.0% translated)\n"
                                     "1 error, 0 warnings\n",
                                     patch.string(), lineOf(script, "#set lang_id")));
}

// The game's limits on its texts (texts/limits.txt) and the PO entries that build into a game
// showing them wrong: each a warning or an error at the PO line, naming the limit's own line.
TEST_F(Translators, TextsBeyondTheGamesLimitsAndOtherEntriesAreToldAtTheirLine)
{
    auto edit = [](const fs::path& file, const std::string& from, const std::string& to) {
        std::string text = readText(file);
        std::size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
        writeText(file, text);
    };
    auto msgidLine = [](const fs::path& file, const std::string& id) {
        return lineOf(readText(file), "msgctxt \"" + id + "\"") + 1;
    };
    const std::string limits = readText(kPatch / "texts/limits.txt");
    // The limits are found by their values, so changing a number in texts/limits.txt means
    // changing it here too. The lines are taken from the repository's file, which the cases copy.
    // Only the last case edits it, and within one line.
    const std::size_t dialogueLine = lineOf(limits, "line = 48"), dialogueLines = lineOf(limits, "lines = 3");
    const std::size_t menuLine = lineOf(limits, "line = 32");
    struct Case {
        const char* name;
        std::function<std::string(const fs::path&)> make;  // the expected line after the folder's "/"
        int status;
    };
    const std::string es = "texts/es.po";
    const std::vector<Case> cases = {
        {"dialogue line too long",
         [&](const fs::path& p) {
             // 41 + 15 + 1 = 57 characters, the accented ones one each.
             edit(p / es, "msgstr \"Por fin... As\xC3\xAD que esto es Umikaze.\"",
                  "msgstr \"Por fin... As\xC3\xAD que esto es Umikaze, la ciudad del viento.\"");
             // The limit counts characters and not bytes: the accented letter is two bytes in the
             // file but one place in the dialogue line. Too long a line is a warning, so the
             // status stays 0.
             return fmt::format(
                 "{}:{}: warning: 's_0000ess0_001': line 1 is 57 characters; a dialogue line holds 48 "
                 "(texts/limits.txt:{})",
                 es, msgidLine(p / es, "s_0000ess0_001"), dialogueLine);
         },
         0},
        {"dialogue box of four lines",
         [&](const fs::path& p) {
             // Three line breaks make four lines, each short enough for the box. Only the number
             // of lines is beyond the limit, and the report refers to that limit's line in the
             // file.
             edit(p / es, "msgstr \"Por fin... As\xC3\xAD que esto es Umikaze.\"",
                  "msgstr \"Por fin...\\nAs\xC3\xAD\\nque esto es\\nUmikaze.\"");
             return fmt::format(
                 "{}:{}: warning: 's_0000ess0_001' has 4 lines; a dialogue box holds 3 "
                 "(texts/limits.txt:{})",
                 es, msgidLine(p / es, "s_0000ess0_001"), dialogueLines);
         },
         0},
        {"menu title too long",
         [&](const fs::path& p) {
             // The title becomes 42 characters, with the accented letter counted once, and a menu
             // line holds 32. The id ends in "title" and is measured by the menu's limit, not by
             // the dialogue's 48.
             edit(p / es, "msgstr \"Cap\xC3\xADtulo 1: La luz del cabo\"",
                  "msgstr \"Cap\xC3\xADtulo 1: La luz del cabo de los vientos\"");
             return fmt::format(
                 "{}:{}: warning: 's_0000ess0_title': line 1 is 42 characters; a menu line holds 32 "
                 "(texts/limits.txt:{})",
                 es, msgidLine(p / es, "s_0000ess0_title"), menuLine);
         },
         0},
        {"line break in a topic question",
         [&](const fs::path& p) {
             // The literal is split after the escape because "C" would be read as another hex
             // digit. A break is allowed in dialogue but is an error in a question.
             edit(p / es,
                  "msgstr \"\xC2\xBF"
                  "Cu\xC3\xA1ndo se construy\xC3\xB3 el faro?\"",
                  "msgstr \"\xC2\xBF"
                  "Cu\xC3\xA1ndo se\\nconstruy\xC3\xB3 el faro?\"");
             return fmt::format(
                 "{}:{}: error: 'mpq_0000ess0_0_0' holds a line break (\\n): a question is one line, "
                 "and the topic file would keep the break inside its field",
                 es, msgidLine(p / es, "mpq_0000ess0_0_0"));
         },
         1},
        {"msgstr of white space",
         [&](const fs::path& p) {
             // A msgstr of blanks is not empty, so it does not count as untranslated and the msgid
             // is not shown in its place. It therefore needs a warning of its own.
             edit(p / es, "msgstr \"Por fin... As\xC3\xAD que esto es Umikaze.\"", "msgstr \"   \"");
             return fmt::format(
                 "{}:{}: warning: 's_0000ess0_001': the msgstr is only white space, which counts as "
                 "translated: the game shows an empty box",
                 es, msgidLine(p / es, "s_0000ess0_001"));
         },
         0},
        {"plural",
         [&](const fs::path& p) {
             // The msgctxt stays in front of the msgid, so msgidLine still finds the right line
             // although the entry has grown by two lines.
             edit(p / es,
                  "msgid \"Tsuita... Koko ga Umikaze-machi.\"\nmsgstr \"Por fin... As\xC3\xAD que esto es Umikaze.\"",
                  "msgid \"Tsuita... Koko ga Umikaze-machi.\"\nmsgid_plural \"Tsuita...\"\nmsgstr[0] \"Por fin.\"\n"
                  "msgstr[1] \"Por fin!\"");
             return fmt::format(
                 "{}:{}: error: 's_0000ess0_001' has a msgid_plural: the game has no plural forms, and "
                 "only msgstr[0] would be used; write one msgid and one msgstr",
                 es, msgidLine(p / es, "s_0000ess0_001"));
         },
         1},
        {"translation typed into the msgid",
         [&](const fs::path& p) {
             // Check notices this by comparing the msgid with the one of the same id in
             // texts/en.po. It is a warning only, and the message quotes the line that has to
             // stay.
             edit(p / es,
                  "msgid \"Tsuita... Koko ga Umikaze-machi.\"\nmsgstr \"Por fin... As\xC3\xAD que esto es Umikaze.\"",
                  "msgid \"Por fin... As\xC3\xAD que esto es Umikaze.\"\nmsgstr \"\"");
             return fmt::format(
                 "{}:{}: warning: 's_0000ess0_001': the msgid differs from the game's line (\"Tsuita... "
                 "Koko ga Umikaze-machi.\" in texts/en.po): the msgid stays the game's line, the "
                 "translation goes into the msgstr",
                 es, msgidLine(p / es, "s_0000ess0_001"));
         },
         0},
        {"two catalogues of one system language",
         [&](const fs::path& p) {
             edit(p / "locale/es.txt", "id = 10", "id = 9");
             return fmt::format(
                 "locale/es.txt:3: error: 'lang/id = 9' is the number of locale/en.txt:{} too: each "
                 "catalogue serves a system language of its own",
                 lineOf(readText(p / "locale/en.txt"), "id = 9"));
         },
         1},
        {"empty catalogue value",
         [&](const fs::path& p) {
             edit(p / "locale/es.txt", "build_cso = Crear CSO", "build_cso =");
             return std::string(
                 "locale/es.txt:9: error: 'app/build_cso' has no value: the program would show an empty "
                 "text");
         },
         1},
        {"limit that is no number",
         [&](const fs::path& p) {
             // The old value is replaced by a word in the same line, so dialogueLine still holds.
             // A limit that can't be read is an error, not a limit that is passed over.
             edit(p / "texts/limits.txt", "line = 48", "line = many");
             return fmt::format("texts/limits.txt:{}: error: 'dialogue/line' is 'many', not a number of at least 1",
                                dialogueLine);
         },
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        fs::path patch = copyPatch(dir.path() / "p");
        const std::string line = c.make(patch);
        Outcome r = runQuill("check --patch " + patch.string() + " --lang es");
        // Keeps warnings and errors apart: exceeding a limit leaves the status at 0, while an
        // entry or setting that can't be used as written gives 1.
        EXPECT_EQ(r.status, c.status) << r.out;
        EXPECT_TRUE(hasLine(reportLines(r, patch), line)) << line << "\n" << r.out;
    }
}

// Mistakes whose message names the fix: a decomposed accented letter, a misspelt directive (one
// error: the texts that use its character are not told again), a quote or a backslash that ends
// a PO string wrongly, a catalogue line without its key, a percent sign of a catalogue that is no
// conversion, a ZIP compressed in a way quill does not read.
TEST_F(Translators, MessagesNameTheFix)
{
    // Like the helper of the earlier tests, returns the line where the replacement begins,
    // searching for its first line only. That line must not occur earlier in the file.
    auto edit = [](const fs::path& file, const std::string& from, const std::string& to) {
        std::string text = readText(file);
        std::size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
        writeText(file, text);
        return lineOf(text, to.substr(0, to.find('\n')));
    };
    struct Case {
        const char* name;
        std::function<std::string(const fs::path&)> make;  // the expected line after the folder's "/"
    };
    const std::vector<Case> cases = {
        {"decomposed letter",
         [&](const fs::path& p) {
             // The letter is written as 'u' followed by the bytes CC 88, which are U+0308. On
             // screen it looks like the composed letter, so the message has to say what is really
             // in the file and which single character belongs there.
             edit(p / "texts/es.po", "msgstr \"Por fin... As\xC3\xAD que esto es Umikaze.\"",
                  "msgstr \"Por fin... Asu\xCC\x88 que esto es Umikaze.\"");
             return fmt::format(
                 "texts/es.po:{}: error: 's_0000ess0_001' writes '\xC3\xBC' decomposed, as 'u' and the "
                 "combining mark U+0308, which the font has no glyph for: write the composed character "
                 "'\xC3\xBC' (U+00FC) (an editor's NFC normalisation does it)",
                 lineOf(readText(p / "texts/es.po"), "msgctxt \"s_0000ess0_001\"") + 1);
         }},
        {"misspelt directive",
         [&](const fs::path& p) {
             // Two letters of the directive change places, so the character is not mapped although
             // texts use it. The suggestion has to come from the known directives, and the total
             // below confirms that those texts add no error.
             std::size_t line =
                 edit(p / "exe/langs/es.txt", "#map_and_put_glyph \xC3\xA1", "#map_and_put_glpyh \xC3\xA1");
             return fmt::format(
                 "exe/langs/es.txt:{}: error: Unknown #map_and_put_glpyh (did you mean "
                 "#map_and_put_glyph?)",
                 line);
         }},
        {"quote inside a text",
         [&](const fs::path& p) {
             // The second quote ends the string, and what follows is no longer PO syntax. The
             // message explains that instead of speaking of a syntax error only.
             std::size_t line = edit(p / "texts/es.po", "msgstr \"Por fin... As\xC3\xAD que esto es Umikaze.\"",
                                     "msgstr \"Por fin... \"Es\" Umikaze.\"");
             return fmt::format(
                 "texts/es.po:{}: error: a '\"' inside the text ends it: write a quote that belongs to "
                 "the text as \\\"",
                 line);
         }},
        {"backslash before the closing quote",
         [&](const fs::path& p) {
             // In the file the msgstr ends with a backslash and a quote. PO reads the two as a
             // quote that belongs to the text, so the string is left open at the end of its line.
             std::size_t line = edit(p / "texts/es.po", "msgstr \"La luz del cabo\"", "msgstr \"La luz del cabo\\\"");
             return fmt::format(
                 "texts/es.po:{}: error: the text ends with a backslash, which makes its closing quote "
                 "part of the text: write a backslash that belongs to the text as \\\\",
                 line);
         }},
        {"catalogue line without a key",
         [&](const fs::path& p) {
             std::size_t line = edit(p / "locale/es.txt", "build_cso = Crear CSO", "= Crear CSO");
             return fmt::format(
                 "locale/es.txt:{}: error: a line with no key before its '=' (in [app]): write 'key = "
                 "text' with the English catalogue's key",
                 line);
         }},
        {"percent sign of a catalogue",
         [&](const fs::path& p) {
             // The %d stays, so the conversions still match the English ones. What is wrong is the
             // added percent sign, where ")" follows and forms no conversion.
             std::size_t line = edit(p / "locale/es.txt", "estimated_output = Tama\xC3\xB1o estimado: %d MB",
                                     "estimated_output = Tama\xC3\xB1o estimado: %d MB (100 %)");
             return fmt::format(
                 "locale/es.txt:{}: error: 'app/estimated_output': '%)' is no printf-style conversion: "
                 "write %% for a percent sign",
                 line);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        fs::path patch = copyPatch(dir.path() / "p");
        const std::string line = c.make(patch);
        Outcome r = runQuill("check --patch " + patch.string() + " --lang es");
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_TRUE(hasLine(reportLines(r, patch), line)) << line << "\n" << r.out;
        // These mistakes are errors and each is counted once, even where texts further on depend
        // on the broken line.
        EXPECT_NE(r.out.find("\n1 error, "), std::string::npos) << r.out;
    }

    fs::path patch = copyPatch(scratch_.path() / "mypatch");
    // The archive is made by the zip program, since quill's own pack is not used to write bzip2.
    // The change of folder keeps the entry names relative, beginning with "mypatch/". The zip on
    // the test machine has to support bzip2, or this ASSERT stops the test.
    ASSERT_EQ(test::runSplit("cd " + scratch_.path().string() + " && zip -qr -Z bzip2 bz.zip mypatch").status, 0);
    const std::string zip = scratch_.file("bz.zip");
    Outcome r = runQuill("check --patch " + zip);
    EXPECT_EQ(r.status, 1);
    // Only the end of the message is compared. It must name the method and its number and offer
    // two ways to make an archive that quill reads.
    EXPECT_NE(r.err.find("compressed with bzip2 (ZIP method 12), which quill does not read: make the ZIP with 'quill "
                         "pack FOLDER OUT.zip', or with an archiver's deflate\n"),
              std::string::npos)
        << r.err;
}

// The build itself holds the records to the executable they patch, whatever the patch: an
// update/BOOT.BIN that is no ELF executable, or whose one segment ends before the places the
// scripts patch, is refused before anything is written.
TEST_F(Translators, BuildRefusesAnExecutableTheRecordsDoNotFit)
{
    const Bytes boot = fileOf(sample(), "PSP_GAME/SYSDIR/BOOT.BIN");
    Bytes shortSegment = boot;
    // In a 32-bit ELF file the header is 0x34 bytes. The program header follows it here, with
    // p_filesz 16 bytes in. The segment begins at file offset 0x54, so 0x1000 bytes end it at
    // 0x1054 and its last byte is at 0x1053. The other bytes stay those of the game.
    putLe32(shortSegment.data() + 0x34 + 16, 0x1000);  // p_filesz: the segment ends at 0x1054
    struct Case {
        const char* name;
        Bytes exe;
        std::string message;
    };
    // The first record that no longer fits is at 0xF3F82, and 0xF3F82 + 0x54 = 0xF3FD6 is its
    // place in the file. That is the first free glyph, written by the first mapping in the English
    // script.
    const Case cases[] = {
        {"no ELF", toBytes("not an executable"), "no ELF executable: it does not begin with the ELF magic"},
        {"short segment", shortSegment,
         "quill: exe/langs/en.txt:7: the record at 0x000F3F82 writes 2 bytes at file offset 0xF3FD6, outside the "
         "executable's loaded segments (file offsets 0x54 to 0x1053)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        // An overrides folder is laid out like a patch, so its update/BOOT.BIN takes the place of
        // the game's executable. The rest comes from the built-in archive, and no copy of the
        // patch is needed.
        fs::create_directories(dir.path() / "overrides/update");
        writeWholeFile((dir.path() / "overrides/update/BOOT.BIN").string(), c.exe);
        const std::string out = (dir.path() / "out").string();
        Outcome r = translate(out, "--lang en --overrides " + (dir.path() / "overrides").string());
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // Asks only for the image, by name. The two earlier checks tell that the run failed and
        // that it failed for the expected reason.
        EXPECT_FALSE(fs::exists(out + "/quill_trans.iso"));
    }
}
