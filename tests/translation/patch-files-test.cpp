// The files of a translator's patch as editors and archivers leave them: text files with a byte
// order mark or in another encoding than UTF-8, editors' backups beside the files, ZIPs made by
// hand, tables and scripts under names that no build reads.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "PatchFolderTest.h"
#include "sstring/sstring.h"
#include "stream/FileStream.h"

using namespace quill;
using namespace quill::test;
namespace fs = std::filesystem;

namespace {

class PatchFiles : public PatchFolderTest {};

const std::string kMark = "\xEF\xBB\xBF";

// Replaces the first `from` in a file; returns the line of `to` there.
std::size_t edit(const fs::path& file, const std::string& from, const std::string& to)
{
    std::string text = readText(file);
    std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at == std::string::npos) return 0;
    text.replace(at, from.size(), to);
    writeText(file, text);
    return lineOf(text, to);
}

}  // namespace

// Windows Notepad starts every file it saves as UTF-8 with a byte order mark.
TEST_F(PatchFiles, ByteOrderMarksAreIgnored)
{
    fs::path marked = copyPatch(scratch_.path() / "marked");
    for (const char* file : {"locale/en.txt", "locale/es.txt", "texts/es.po", "exe/pre.txt", "exe/langs/es.txt",
                             "exe/post.txt", "script/s_0000ess0.dat.txt"})
        writeText(marked / file, kMark + readText(marked / file));

    SplitResult languages = runQuill("languages --patch " + marked.string());
    ASSERT_EQ(languages.status, 0) << languages.err;
    EXPECT_NE(languages.out.find(" en        9  English\n"), std::string::npos) << languages.out;
    EXPECT_NE(languages.out.find("  es       10  Espa\xC3\xB1ol\n"), std::string::npos) << languages.out;
    SplitResult check = runQuill("check --patch " + marked.string());
    EXPECT_EQ(check.status, 0) << check.out;
    EXPECT_NE(check.out.find("\n0 errors"), std::string::npos) << check.out;

    const std::string a = scratch_.file("marked-out"), b = scratch_.file("plain-out");
    SplitResult r = translate(a, "--lang es --patch " + marked.string());
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(translate(b, "--lang es --patch " + kRepositoryPatch.string()).status, 0);
    EXPECT_EQ(filesOfImage(a + "/quill_trans.iso"), filesOfImage(b + "/quill_trans.iso"));
}

// A file saved as Latin-1: the check names it at its line, and the build refuses it.
TEST_F(PatchFiles, TextFilesInAnotherEncodingAreNamedAtTheirLine)
{
    struct Case {
        const char* file;
        std::string from, to;
        bool build;  // whether a build reads the file
    };
    const std::vector<Case> cases = {
        {"locale/es.txt", "cancel = &Cancelar\n", "cancel = &Cancel\xE1r\n", false},
        {"texts/es.po", "msgstr \"La luz del cabo\"", "msgstr \"La luz del cabo \xE1\"", true},
        {"exe/langs/es.txt", "#set lang_id 1\n", "#set lang_id 1 // espa\xF1ol\n", true},
        {"script/s_0001ess0.dat.txt", "  TEXT", ":caf\xE9\n  TEXT", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        TempDir dir;
        fs::path patch = copyPatch(dir.path() / "p");
        std::size_t line = edit(patch / c.file, c.from, c.to);
        SplitResult check = runQuill("check --patch " + patch.string() + " --lang es");
        EXPECT_EQ(check.status, 1);
        EXPECT_TRUE(hasLine(check.out,
                            fmt::format("{}/{}:{}: error: not UTF-8: save it as UTF-8", patch.string(), c.file, line)))
            << check.out;
        if (!c.build) continue;
        // The build names the file and its line too, and writes nothing.
        SplitResult r = translate(dir.file("out"), "--lang es --patch " + patch.string());
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.file), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(std::to_string(line)), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("not UTF-8: save it as UTF-8\n"), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(dir.path() / "out/quill_trans.iso"));
    }
}

// Editors and file managers leave files beside the patch's own: none of them is a catalogue,
// and quill pack leaves them out, saying so.
TEST_F(PatchFiles, EditorLeftoversAreNeitherCataloguesNorPacked)
{
    fs::path patch = copyPatch(scratch_.path() / "p");
    const std::vector<std::string> leftovers = {
        "locale/en.txt~",      "texts/es.po.bak",     "texts/es.mo",
        "texts/es.po~",        "exe/post.txt.orig",   "exe/.post.txt.swp",
        "images/es/.DS_Store", "images/es/Thumbs.db", "script/s_0000ess0.dat.txt.bak"};
    for (const std::string& file : leftovers) writeText(patch / file, readText(patch / "locale/en.txt"));

    SplitResult languages = runQuill("languages --patch " + patch.string());
    ASSERT_EQ(languages.status, 0) << languages.err;
    EXPECT_EQ(languages.out, "  acro     id  name\n* en        9  English\n  es       10  Espa\xC3\xB1ol\n");

    SplitResult check = runQuill("check --patch " + patch.string());
    EXPECT_EQ(check.status, 0) << check.out;
    EXPECT_TRUE(hasLine(check.out, patch.string() +
                                       "/locale/en.txt~: warning: not a catalogue (only locale/*.txt are): no "
                                       "build reads it"))
        << check.out;

    // A misspelt folder is no part of the patch either; check calls it an error.
    fs::create_directories(patch / "image/es");
    fs::copy_file(patch / "images/en/title.gim", patch / "image/es/title.gim");
    const std::string zip = scratch_.file("p.zip");
    SplitResult pack = runQuill("pack " + patch.string() + " " + zip);
    ASSERT_EQ(pack.status, 0) << pack.err;
    SplitResult listing = runQuill("zip ls " + zip);
    ASSERT_EQ(listing.status, 0);
    for (const std::string& file : leftovers) {
        EXPECT_TRUE(hasLine(pack.out, "left out " + file)) << pack.out;
        EXPECT_EQ(listing.out.find(file), std::string::npos) << file;
    }
    EXPECT_TRUE(hasLine(pack.out, "left out image/")) << pack.out;
    EXPECT_EQ(listing.out.find("image/"), std::string::npos);
    EXPECT_NE(listing.out.find("texts/es.bin"), std::string::npos);
}

TEST_F(PatchFiles, CataloguesNameOneLanguageEachWithTheEnglishKeys)
{
    fs::path patch = copyPatch(scratch_.path() / "p");
    std::string second = "[lang]\nid = 11\nname = Second English\nacro = en\n";
    writeText(patch / "locale/zz.txt", second);
    std::string es = readText(patch / "locale/es.txt") + "\n[app]\ntransalte = &Traducir\n";
    writeText(patch / "locale/es.txt", es);

    SplitResult check = runQuill("check --patch " + patch.string());
    EXPECT_EQ(check.status, 1);
    EXPECT_TRUE(hasLine(check.out, fmt::format("{}/locale/zz.txt:4: error: 'lang/acro = en' is the language of "
                                               "locale/en.txt:{} too: one catalogue per language",
                                               patch.string(), lineOf(readText(patch / "locale/en.txt"), "acro ="))))
        << check.out;
    EXPECT_TRUE(hasLine(check.out, fmt::format("{}/locale/es.txt:{}: error: 'app/transalte' is no key of the "
                                               "English catalogue: the program never shows it",
                                               patch.string(), lineOf(es, "transalte"))))
        << check.out;
}

// "zip -r mypatch.zip mypatch" puts the patch one folder down.
TEST_F(PatchFiles, ZipsMadeByHand)
{
    fs::path patch = copyPatch(scratch_.path() / "mypatch");
    const std::string packed = scratch_.file("packed.zip");
    ASSERT_EQ(runQuill("pack " + patch.string() + " " + packed).status, 0);
    fs::path hand = scratch_.path() / "hand";
    fs::create_directories(hand);
    ASSERT_EQ(runSplit("unzip -q " + packed + " -d " + (hand / "mypatch").string()).status, 0);
    ASSERT_EQ(runSplit("cd " + hand.string() + " && zip -qr ../hand.zip mypatch").status, 0);
    const std::string handZip = scratch_.file("hand.zip");

    SplitResult languages = runQuill("languages --patch " + handZip);
    EXPECT_EQ(languages.status, 0) << languages.err;
    EXPECT_NE(languages.out.find("  es       10"), std::string::npos) << languages.out;
    SplitResult check = runQuill("check --patch " + handZip);
    EXPECT_EQ(check.status, 0) << check.out;
    const std::string a = scratch_.file("a"), b = scratch_.file("b");
    SplitResult r = translate(a, "--lang es --patch " + handZip);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(translate(b, "--lang es --patch " + packed).status, 0);
    EXPECT_EQ(filesOfImage(a + "/quill_trans.iso"), filesOfImage(b + "/quill_trans.iso"));

    // The folder zipped as it is holds PO files and no tables: they are compiled as for the
    // folder, and the ZIP builds the image the folder builds.
    ASSERT_EQ(runSplit("cd " + scratch_.path().string() + " && zip -qr raw.zip mypatch").status, 0);
    SplitResult rawCheck = runQuill("check --patch " + scratch_.file("raw.zip") + " --lang es");
    EXPECT_EQ(rawCheck.status, 0) << rawCheck.out;
    const std::string fromRaw = scratch_.file("raw"), fromFolder = scratch_.file("folder");
    SplitResult raw = translate(fromRaw, "--lang es --patch " + scratch_.file("raw.zip"));
    ASSERT_EQ(raw.status, 0) << raw.err;
    ASSERT_EQ(translate(fromFolder, "--lang es --patch " + patch.string()).status, 0);
    EXPECT_EQ(filesOfImage(fromRaw + "/quill_trans.iso"), filesOfImage(fromFolder + "/quill_trans.iso"));

    const std::string advice =
        "; make the ZIP of a patch folder with 'quill pack FOLDER OUT.zip', which compiles its texts/*.po\n";
    // A ZIP of something else.
    ASSERT_EQ(runSplit("cd " + patch.string() + " && zip -qr ../update.zip update").status, 0);
    SplitResult other = runQuill("languages --patch " + scratch_.file("update.zip"));
    EXPECT_EQ(other.status, 1);
    EXPECT_EQ(other.err,
              "quill: The patch archive lacks what the build needs: locale/ (the catalogues that name its "
              "languages)" +
                  advice);
}

TEST_F(PatchFiles, MissingAndStrayTablesAndScriptsAreNamedAsTheTranslatorWritesThem)
{
    fs::path patch = copyPatch(scratch_.path() / "p");
    fs::rename(patch / "texts/es.po", patch / "texts/es_ES.po");
    fs::copy_file(patch / "exe/langs/es.txt", patch / "exe/es.txt");

    SplitResult check = runQuill("check --patch " + patch.string());
    EXPECT_EQ(check.status, 1);
    const std::string p = patch.string();
    EXPECT_TRUE(hasLine(check.out, p + "/texts/es.po: error: missing: a build of 'es' reads it")) << check.out;
    EXPECT_TRUE(hasLine(check.out, p + "/texts/es_ES.po: warning: no build reads this file: a language's table is "
                                       "texts/<acro>.po, <acro> the code of a catalogue (en, es)"))
        << check.out;
    EXPECT_TRUE(hasLine(check.out, p + "/exe/es.txt: warning: no build reads this file: the patch scripts here are "
                                       "pre.txt and post.txt; a language's own is exe/langs/<acro>.txt"))
        << check.out;

    SplitResult r = translate(scratch_.file("out"), "--lang es --patch " + p);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("texts/es.po"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("texts/es.bin"), std::string::npos) << r.err;
}

// A ZIP of quill pack is the whole of a translator's work: quill unpack gives every file back
// byte for byte, the PO files with their fuzzy flags, comments and untranslated entries; check
// of the ZIP counts them as of the folder. The built-in archive unpacks to the repository's
// patch/, so every PO file, wherever it comes from, has the game's lines as its msgids.
TEST_F(PatchFolderTest, PackThenUnpackGivesTheFolderBack)
{
    const std::filesystem::path patch = copyPatch(scratch_.path() / "mypatch");
    std::string po = readText(patch / "texts/es.po");
    po.replace(po.find("#: script/s_0000ess0.dat.txt\nmsgctxt \"s_0000ess0_001\""), 0,
               "# Translator: check the town's name with the glossary.\n#, fuzzy\n");
    const std::string translated = "msgstr \"Huele a mar. Cu\xC3\xA1ntos recuerdos.\"";
    po.replace(po.find(translated), translated.size(), "msgstr \"\"");
    writeText(patch / "texts/es.po", po);
    const std::string zip = scratch_.file("mypatch.zip");
    ASSERT_EQ(runQuill("pack " + patch.string() + " " + zip).status, 0);
    auto filesUnder = [](const std::filesystem::path& folder) {
        std::map<std::string, std::string> files;
        for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
            if (e.is_regular_file()) files[std::filesystem::relative(e.path(), folder).string()] = readText(e.path());
        return files;
    };
    for (const std::string& from : {zip, std::string()}) {
        SCOPED_TRACE(from.empty() ? "built-in" : from);
        const std::filesystem::path out = scratch_.path() / (from.empty() ? "builtin" : "unpacked");
        SplitResult r = runQuill("unpack " + out.string() + (from.empty() ? "" : " --patch " + from));
        ASSERT_EQ(r.status, 0) << r.err;
        std::map<std::string, std::string> expected = filesUnder(from.empty() ? kRepositoryPatch : patch);
        expected.erase("CMakeLists.txt");  // the repository's build file is no part of a patch
        EXPECT_EQ(filesUnder(out), expected);
    }
    SplitResult check = runQuill("check --patch " + zip + " --lang es");
    EXPECT_TRUE(check.out.find("es: 136 translated, 1 fuzzy, 1 untranslated (98.6% translated)\n") != std::string::npos)
        << check.out;
    EXPECT_TRUE(hasLine(check.out, "texts/es.po:" + std::to_string(lineOf(po, "msgctxt \"s_0000ess0_001\"") + 1) +
                                       ": warning: 's_0000ess0_001' is fuzzy: the game shows the msgid until it is "
                                       "reviewed"))
        << check.out;
}
