// A new language from its template (quill new-language), the patch built into the program
// written out as a folder (quill unpack), and docs/translating.md's French walk-through, run as
// written.
#include <filesystem>
#include <map>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "PatchFolderTest.h"
#include "sstring/sstring.h"
#include "stream/FileStream.h"
#include "texts/PoTable.h"

using namespace quill;
using namespace quill::test;
namespace fs = std::filesystem;

namespace {

// Exercises the translators' commands of quill from outside, as a shell user would: each test
// works on a scratch copy or a new folder, runs new-language, unpack, pack, check, texts or
// translate, and compares reports, files and images. A new language is followed from its empty
// template to a built image, and the fallback for untranslated entries is also tested alone on
// small tables. The built-in patch makes the trip to a folder, to a ZIP and back, with whole
// images or folders compared. The last test strings the same commands together by running the
// guide's own shell blocks.
class NewLanguage : public PatchFolderTest {};

// The -c option makes msgfmt check the header and the format strings, and the compiled result is
// thrown away. The path is appended directly, so the trailing space is needed.
const std::string kMsgfmt = "msgfmt -c -o /dev/null ";

// Every file under a folder by its path there, with its bytes.
std::map<std::string, Bytes> filesOfFolder(const fs::path& folder)
{
    // Relative paths with forward slashes let folders in different places compare equal. Empty
    // folders leave no trace in the map.
    std::map<std::string, Bytes> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), folder).generic_string()] = readWholeFile(entry.path().string());
    return files;
}

}  // namespace

TEST_F(NewLanguage, StartsUntranslatedAndBuildsTheTextsItIsMadeFrom)
{
    // The commands below add and remove files, so they work on a copy and not on the repository's
    // patch.
    fs::path patch = copyPatch(scratch_.path() / "p");
    SplitResult made = runQuill("new-language xx --name Lingua --id 126 --patch " + patch.string());
    ASSERT_EQ(made.status, 0) << made.err;
    // The report lists what was made, relative to the patch folder; the trailing slash marks a
    // directory.
    EXPECT_EQ(made.out, "locale/xx.txt\ntexts/xx.po\nexe/langs/xx.txt\nimages/xx/\n");
    EXPECT_TRUE(fs::is_directory(patch / "images/xx"));
    EXPECT_TRUE(fs::is_empty(patch / "images/xx"));

    // Every entry is there, untranslated, with the English text beside the game's line.
    PoTable en = PoTable::readPo((patch / "texts/en.po").string());
    PoTable xx = PoTable::readPo((patch / "texts/xx.po").string());
    // Equal counts rule out extra entries, and the loop rules out missing ones.
    ASSERT_EQ(xx.entries().size(), en.entries().size());
    for (const PoEntry& e : en.entries()) {
        const PoEntry* n = xx.find(e.id);
        ASSERT_NE(n, nullptr) << e.id;
        EXPECT_EQ(n->source, e.source);
        EXPECT_EQ(n->translation, "");
    }
    // The parsed table does not show the layout, so the raw text is searched: the English line
    // must stand as a comment directly above its entry.
    const std::string po = readText(patch / "texts/xx.po");
    EXPECT_NE(po.find("#. en: The Lamp on the Cape\nmsgctxt \"s_9000sys0_title\"\nmsgid \"Tomoshibi no Misaki\"\n"
                      "msgstr \"\"\n"),
              std::string::npos)
        << po.substr(0, 2000);
    EXPECT_NE(po.find("\"X-Quill-Untranslated-From: en\\n\"\n"), std::string::npos);
    SplitResult msgfmt = runSplit(kMsgfmt + (patch / "texts/xx.po").string());
    EXPECT_EQ(msgfmt.status, 0) << msgfmt.err;
    // Status 0 still allows warnings, so the error output must be empty too.
    EXPECT_EQ(msgfmt.err, "");
    const std::string catalogue = readText(patch / "locale/xx.txt");
    EXPECT_NE(catalogue.find("[lang]\nid = 126\nname = Lingua\nacro = xx\n"), std::string::npos) << catalogue;

    SplitResult check = runQuill("check --patch " + patch.string() + " --lang xx");
    // Untranslated entries are warnings and not errors: 138 of them still give status 0.
    EXPECT_EQ(check.status, 0) << check.out;
    EXPECT_NE(check.out.find("\nxx: 0 translated, 0 fuzzy, 138 untranslated (0.0% translated)\n0 errors, 138 "
                             "warnings\n"),
              std::string::npos)
        << check.out;
    // The warning points at the msgid line of the entry, not at the msgctxt line above it, so the
    // expected number is computed from the msgid text.
    EXPECT_TRUE(hasLine(check.out, fmt::format("{}/texts/xx.po:{}: warning: 's_9000sys0_title' is untranslated: "
                                               "the game shows its 'en' text",
                                               patch.string(), lineOf(po, "msgid \"Tomoshibi no Misaki\""))))
        << check.out;
    SplitResult languages = runQuill("languages --patch " + patch.string());
    EXPECT_NE(languages.out.find("  xx      126  Lingua\n"), std::string::npos) << languages.out;

    // The game shows the English texts: the scripts and topic files are English's, byte for byte.
    const std::string a = scratch_.file("xx"), b = scratch_.file("en");
    SplitResult r = translate(a, "--lang xx --patch " + patch.string());
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(translate(b, "--lang en --patch " + patch.string()).status, 0);
    for (const char* file : {"PSP_GAME/USRDIR/data/script/s_0000ess0.dat", "PSP_GAME/USRDIR/data/script/s_9000sys0.dat",
                             "PSP_GAME/USRDIR/data/mp/0000ess0.btd"})
        EXPECT_EQ(fileOfImage(a + "/quill_trans.iso", file), fileOfImage(b + "/quill_trans.iso", file)) << file;

    // A second time, or over a language that is there, nothing is written.
    const std::string before = readText(patch / "texts/xx.po");
    SplitResult again = runQuill("new-language xx --name Lingua --id 126 --patch " + patch.string());
    // The first thing in the way is the existing catalogue, and the table made by the first run
    // must come through unchanged.
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.err, "quill: locale/xx.txt is the catalogue of 'xx' already\n");
    EXPECT_EQ(readText(patch / "texts/xx.po"), before);
    // The id 10 does not help here: the refusal is about the code es, which already has a
    // catalogue.
    SplitResult over = runQuill("new-language es --name Otro --id 10 --patch " + patch.string());
    EXPECT_EQ(over.status, 1);
    EXPECT_EQ(over.err, "quill: locale/es.txt is the catalogue of 'es' already\n");
    // Without the catalogue the command gets as far as the next obstacle, the leftover table. It
    // must notice it before writing, so the catalogue may not reappear.
    fs::remove(patch / "locale/xx.txt");
    SplitResult stale = runQuill("new-language xx --name Lingua --id 126 --patch " + patch.string());
    EXPECT_EQ(stale.status, 1);
    EXPECT_EQ(stale.err, "quill: " + patch.string() + "/texts/xx.po is there already\n");
    EXPECT_FALSE(fs::exists(patch / "locale/xx.txt"));
    // The code becomes part of file names, so values with a slash or made of dots are refused
    // before they can lead out of the patch's folders.
    for (const std::string bad : {"../up", "a/b", ".."}) {
        SplitResult r2 = runQuill("new-language '" + bad + "' --name X --id 1 --patch " + patch.string());
        EXPECT_EQ(r2.status, 1) << bad;
        EXPECT_EQ(r2.err, "quill: '" + bad + "' is no language code: it names the language's files\n");
    }
    // The language named by --from has to have a catalogue in the same patch, as its texts fill
    // the template.
    SplitResult noFrom = runQuill("new-language yy --name Y --id 1 --from de --patch " + patch.string());
    EXPECT_EQ(noFrom.status, 1);
    EXPECT_EQ(noFrom.err, "quill: No catalogue of '" + patch.string() + "' has 'lang/acro = de'\n");

    // Made from Spanish: the Spanish texts beside the game's lines and in their place, and the
    // Spanish characters mapped.
    SplitResult fromEs = runQuill("new-language yy --name Y --id 1 --from es --patch " + patch.string());
    ASSERT_EQ(fromEs.status, 0) << fromEs.err;
    const std::string yy = readText(patch / "texts/yy.po");
    EXPECT_NE(yy.find("#. es: Cap\xC3\xADtulo 1: La luz del cabo\nmsgctxt \"s_0000ess0_title\"\n"), std::string::npos)
        << yy.substr(0, 2000);
    EXPECT_NE(yy.find("\"X-Quill-Untranslated-From: es\\n\"\n"), std::string::npos);
    // The character lines for the executable are taken over from the source language as well, here
    // the one for the Spanish n with tilde.
    EXPECT_NE(readText(patch / "exe/langs/yy.txt").find("#map_and_put_glyph \xC3\xB1 (glyph_cur++)\n"),
              std::string::npos);
    SplitResult checkYy = runQuill("check --patch " + patch.string() + " --lang yy");
    // The number of warnings is left open here, while errors must be 0.
    EXPECT_EQ(checkYy.status, 0) << checkYy.out;
    EXPECT_NE(checkYy.out.find("\nyy: 0 translated, 0 fuzzy, 138 untranslated (0.0% translated)\n0 errors, "),
              std::string::npos)
        << checkYy.out;
}

// An untranslated entry shows the text of the language its header names; a table without such a
// header (the repository's) builds as ever, with its msgid.
TEST_F(NewLanguage, UntranslatedEntriesTakeTheTextOfTheLanguageTheHeaderNames)
{
    TempDir dir;
    // Entry c is empty in English too, so a table that falls back to this one has to go one step
    // further, to the msgid.
    writeText(dir.path() / "en.po",
              "msgctxt \"a\"\nmsgid \"Ichi\"\nmsgstr \"One\"\n\n"
              "msgctxt \"b\"\nmsgid \"Ni\"\nmsgstr \"Two\"\n\n"
              "msgctxt \"c\"\nmsgid \"San\"\nmsgstr \"\"\n");
    const std::string header = "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n";
    // The four entries cover one case each: a is translated, b is fuzzy, c is empty in both
    // tables, and d is missing from the English one.
    writeText(dir.path() / "fr.po", header +
                                        "\"X-Quill-Untranslated-From: en\\n\"\n\n"
                                        "msgctxt \"a\"\nmsgid \"Ichi\"\nmsgstr \"Un\"\n\n"
                                        "#, fuzzy\nmsgctxt \"b\"\nmsgid \"Ni\"\nmsgstr \"Deux\"\n\n"
                                        "msgctxt \"c\"\nmsgid \"San\"\nmsgstr \"\"\n\n"
                                        "msgctxt \"d\"\nmsgid \"Shi\"\nmsgstr \"\"\n");
    writeText(dir.path() / "de.po", header + "\n" + "msgctxt \"a\"\nmsgid \"Ichi\"\nmsgstr \"\"\n");
    // This table names a language whose es.po does not exist in the folder.
    writeText(dir.path() / "it.po", header + "\"X-Quill-Untranslated-From: es\\n\"\n");

    // The table is compiled and then dumped as PO text, where the compiled text appears as the
    // msgid. So msgid "Un" for entry a means that the game would show Un.
    auto dump = [&](const std::string& po) {
        SplitResult built = runQuill("texts build " + dir.file(po) + " " + dir.file("out.bin"));
        EXPECT_EQ(built.status, 0) << built.err;
        return runQuill("texts dump " + dir.file("out.bin")).out;
    };
    const std::string fr = dump("fr.po");
    EXPECT_NE(fr.find("msgctxt \"a\"\nmsgid \"Un\"\n"), std::string::npos) << fr;
    // The fuzzy Deux is passed over in favour of the English Two, just as if the entry were empty.
    EXPECT_NE(fr.find("msgctxt \"b\"\nmsgid \"Two\"\n"), std::string::npos) << fr;  // fuzzy
    EXPECT_NE(fr.find("msgctxt \"c\"\nmsgid \"San\"\n"), std::string::npos) << fr;  // untranslated in en too
    EXPECT_NE(fr.find("msgctxt \"d\"\nmsgid \"Shi\"\n"), std::string::npos) << fr;  // not in en
    EXPECT_NE(dump("de.po").find("msgctxt \"a\"\nmsgid \"Ichi\"\n"), std::string::npos);
    SplitResult missing = runQuill("texts build " + dir.file("it.po") + " " + dir.file("it.bin"));
    // The named table is required even though it.po has no entry that would need it, and the error
    // gives the path beside it.p.o. where it was looked for.
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find(dir.file("es.po")), std::string::npos) << missing.err;
}

TEST_F(NewLanguage, UnpackWritesTheBuiltInPatchAsAFolderThatBuildsTheSame)
{
    const fs::path folder = scratch_.path() / "unpacked";
    SplitResult r = runQuill("unpack " + folder.string());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_regular_file(folder / "texts/es.po"));
    // The folder gets the editable table and not a compiled one.
    EXPECT_FALSE(fs::exists(folder / "texts/es.bin"));
    for (const char* po : {"texts/en.po", "texts/es.po"}) {
        SplitResult msgfmt = runSplit(kMsgfmt + (folder / po).string());
        EXPECT_EQ(msgfmt.status, 0) << po << msgfmt.err;
    }
    // Without --lang the check is not limited to one language.
    SplitResult check = runQuill("check --patch " + folder.string());
    EXPECT_EQ(check.status, 0) << check.out;

    const std::string a = scratch_.file("builtin"), b = scratch_.file("folder");
    ASSERT_EQ(translate(a, "--lang es").status, 0);
    ASSERT_EQ(translate(b, "--lang es --patch " + folder.string()).status, 0);
    // The comparison covers places and sizes as well as bytes, so both builds must also lay the
    // image out alike.
    EXPECT_EQ(filesOfImage(a + "/quill_trans.iso"), filesOfImage(b + "/quill_trans.iso"));

    // A ZIP of quill pack comes back as the folder it was packed from.
    const std::string zip = scratch_.file("unpacked.zip");
    SplitResult pack = runQuill("pack " + folder.string() + " " + zip);
    ASSERT_EQ(pack.status, 0) << pack.err;
    const fs::path fromZip = scratch_.path() / "from-zip";
    SplitResult unzipped = runQuill("unpack --patch " + zip + " " + fromZip.string());
    ASSERT_EQ(unzipped.status, 0) << unzipped.err;
    // Paths and bytes of the files must survive packing and unpacking; the names of the two
    // folders play no part.
    EXPECT_EQ(filesOfFolder(fromZip), filesOfFolder(folder));

    // Over a folder that holds something, nothing is written.
    SplitResult again = runQuill("unpack " + folder.string());
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.err, "quill: '" + folder.string() +
                             "' is there already and not empty: unpack writes a new "
                             "patch folder\n");
}

// docs/translating.md shows the translators' loop as shell commands: they run as written, in
// order, in a folder with the game (here the sample disc) and the installed program.
TEST_F(NewLanguage, GuideRunsAsWritten)
{
    std::string guide = readText(fs::path(QUILL_SOURCE_DIR) / "docs/translating.md");
    // With these options the script stops at the first failing command, also inside a pipe or on
    // an unset variable. Otherwise bash would return the status of the last command and hide
    // earlier failures.
    std::string script = "set -euo pipefail\n";
    for (std::size_t at = guide.find("```sh\n"); at != std::string::npos; at = guide.find("```sh\n", at)) {
        // The opening fence is 6 characters long: three backticks, sh and the line break. Skipping
        // it leaves at on the first command of the block.
        at += 6;
        std::size_t end = guide.find("```", at);
        ASSERT_NE(end, std::string::npos);
        script += guide.substr(at, end - at);
        // The search goes on behind the closing fence, so it cannot be taken for the start of
        // another block.
        at = end + 3;
    }
    // If no block were found, the script would do nothing and succeed, so one known command must
    // be in it.
    EXPECT_NE(script.find("quill new-language fr "), std::string::npos);
    fs::path work = scratch_.path();
    // The guide's commands expect the game under this name in the working folder; a link spares a
    // copy of the disc.
    fs::create_symlink(sample(), work / "game.iso");
    writeText(work / "guide.sh", script);
    std::string bin = fs::path(kQuillExe).parent_path().string();
    // The program's folder comes first in PATH, so a plain quill in the guide runs the program
    // under test and not an installed one.
    SplitResult r = test::runSplit("cd '" + work.string() + "' && PATH='" + bin + "':\"$PATH\" bash guide.sh");
    ASSERT_EQ(r.status, 0) << script << r.out << r.err;

    // The new language starts at 0 %; three lines later it is three lines further, and clean.
    EXPECT_NE(r.out.find("fr: 0 translated, 0 fuzzy, 138 untranslated (0.0% translated)\n0 errors, "),
              std::string::npos)
        << r.out;
    // Of 138 entries 3 are done, which leaves 135, and 3 / 138 is 2.17 %, shown as 2.2 %.
    EXPECT_NE(r.out.find("fr: 3 translated, 0 fuzzy, 135 untranslated (2.2% translated)\n0 errors, "),
              std::string::npos)
        << r.out;
    // The literal is split because a hex escape takes in all hex digits that follow: the a of ais
    // would otherwise become part of \xA7.
    EXPECT_NE(r.out.find("  fr       12  Fran\xC3\xA7"
                         "ais\n"),
              std::string::npos)
        << r.out;
    // The translated lines, read back from the image with the language's characters.
    EXPECT_NE(r.out.find("Chapitre 1 : la lumi\xC3\xA8re du cap"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("R\xC3\xAAves"), std::string::npos) << r.out;

    // The edited picture and the one taken from the game are in both images.
    Bytes title = readWholeFile((work / "mypatch/images/fr/title.gim").string());
    // The French picture must differ from the English one, or the comparison with the images would
    // not show that the edit arrived.
    EXPECT_NE(title, readWholeFile((work / "mypatch/images/en/title.gim").string()));
    for (const char* out : {"out", "out-zip"}) {
        const std::string iso = (work / out / "quill_trans.iso").string();
        EXPECT_EQ(fileOfImage(iso, "PSP_GAME/USRDIR/data/gim/title.gim"), title) << out;
    }
    // Both images must agree in every file's place, size and bytes, not just in the picture.
    EXPECT_EQ(filesOfImage((work / "out/quill_trans.iso").string()),
              filesOfImage((work / "out-zip/quill_trans.iso").string()));
    SplitResult msgfmt = runSplit(kMsgfmt + (work / "mypatch/texts/fr.po").string());
    EXPECT_EQ(msgfmt.status, 0) << msgfmt.err;
}
