// The process-wide patch archive, the program directory, and the archive built from patch/.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "TestUtil.h"
#include "catalogue/Languages.h"
#include "patchtools/PatchPack.h"
#include "sfs/sfs_zip/ZipArchive.h"
#include "sfs_zip/ZipTestUtil.h"
#include "stream/FileStream.h"
#include "stream/MemoryStream.h"
#include "translation/EmbeddedArchive.h"
#include "translation/PatchArchive.h"

using namespace quill;
using namespace quill::test;

// Declared before every test that opens the archive; ctest also runs each test in a process of
// its own.
TEST(PatchArchive, NotOpenYet)
{
    // The archive is state of the whole process and starts closed: reading it then throws instead
    // of giving an empty archive. This expectation only holds while nothing in the same process
    // has called openPatchArchive.
    EXPECT_THROW_MSG(patchArchive(), "The patch archive is not open");
}

// Covers the two rules the tests below rely on: the opened archive does not depend on the caller's
// buffer, and a second open takes the place of the first, so a test can open the archive it needs
// whatever ran before it.
TEST(PatchArchive, OpenAndRead)
{
    // The size has to match the data: "[lang]" is 6 bytes, the newline 1 and "id=9" 4, which makes
    // 11.
    Bytes bytes = LocalRecord{.name = "locale/en.txt", .data = toBytes("[lang]\nid=9"), .uncompressedSize = 11}.bytes();
    openPatchArchive(bytes);
    bytes.assign(bytes.size(), 0);  // the archive keeps its own copy
    // The caller's buffer holds only zeros by now, so the text can come only from bytes the
    // archive holds itself.
    EXPECT_EQ(patchArchive().get("locale/en.txt")->read_all(), toBytes("[lang]\nid=9"));
    // Opens a second archive without closing the first. The list below has to be exactly the new
    // entry: if the two were merged, locale/en.txt would still show up in it.
    openPatchArchive(LocalRecord{.name = "other"}.bytes());
    EXPECT_EQ(patchArchive().list(), std::vector<std::string>{"other"});
}

TEST(PatchArchive, ProgramDirectory)
{
    // The path is cut at its last separator, and both "/" and "\" count as one on every system. In
    // "/opt/mixed\dir/quill" the last is the "/" before "quill", so the earlier backslash stays in
    // the result. "C:\quill.exe" leaves "C:" without a backslash, "/quill" leaves an empty text
    // because its only separator is the first character, and a name with no separator at all gives
    // "." for the current directory.
    struct Case {
        const char* executable;
        const char* directory;
    } cases[] = {
        {"/usr/bin/quill", "/usr/bin"},
        {"C:\\Games\\quill\\quill.exe", "C:\\Games\\quill"},
        {"C:\\quill.exe", "C:"},
        {"/opt/mixed\\dir/quill", "/opt/mixed\\dir"},
        {"/quill", ""},
        {"quill", "."},
    };
    for (const Case& c : cases) {
        // Names the path in a failure message, since the cases share one expectation.
        SCOPED_TRACE(c.executable);
        EXPECT_EQ(programDirectoryOf(c.executable), c.directory);
    }
    // The "/" is appended as written, whatever separators the directory has.
    EXPECT_EQ(programFile(programDirectoryOf("C:\\Games\\quill\\quill.exe"), kTranslatedIsoName),
              "C:\\Games\\quill/quill_trans.iso");
    // The names are paths relative to the program's directory, not just file names: this one
    // brings its own folder, update/.
    EXPECT_EQ(programFile("/opt/quill", kUpdateBootName), "/opt/quill/update/BOOT.BIN");
    EXPECT_EQ(programFile("/opt/quill", kTranslatedCsoName), "/opt/quill/quill_trans.cso");
    EXPECT_EQ(programFile("/opt/quill", kRickrollName), "/opt/quill/rickroll.adx");
    // This test program's own folder, however the system spells it.
    EXPECT_TRUE(std::filesystem::equivalent(platform::fsPath(programDirectory()), QUILL_TEST_PROGRAM_DIR))
        << programDirectory();
}

namespace {

// Every key the program looks up, with the English text where the English catalogue's text is
// fixed.
const std::vector<std::pair<std::string, std::string>> kEnglish = {
    {"lang/id", "9"},
    {"lang/name", "English"},
    {"lang/acro", "en"},
    {"app/translate", "&Translate"},
    {"app/build_cso", "Build CSO"},
    {"app/build_chd", "Build CHD"},
    {"app/umd_pad", "UMD Padding"},
    {"app/rip", "Rip"},
    {"app/rip_voices", "Voices"},
    {"app/rip_music", "Music"},
    {"app/rip_snd_eff", "Sound Effects"},
    {"app/rip_movies", "Movies"},
    {"app/estimated_output", "Estimated output size: %dMb"},
    {"app/cancel", "&Cancel"},
    {"app/cancelling", "Cancelling..."},
    {"app/about", "&About"},
    {"app/extras", "&Extras"},
    {"app/website", "&Website"},
    // The Windows programs' own texts: the open-file dialog's kinds, the console's.
    {"app/iso_files", "Disc images"},
    {"app/all_files", "All files"},
    {"app/unmapped_text", "(1 text could not be mapped)"},
    {"app/unmapped_texts", "(%d texts could not be mapped)"},
    {"app/time_left", "%s left"},
    {"app/press_enter", "Press Enter to close this window."},
    {"app/drop_one", "Drop one disc image at a time."},
    {"app/not_an_image", "This is not a disc image: quill takes .iso, .cso, .zso and .dax files."},
    {"app/guide_what", "quill translates an image of the game's disc (.iso, .cso, .zso, .dax or .chd)."},
    {"app/guide_drop",
     "To translate one, close this window, then drag the image file onto quill.exe in Explorer and let go: the "
     "translated image quill_trans.iso is written beside it."},
    {"app/guide_window", "To choose the language and the options, start quill-trans.exe instead."},
    {"app/guide_console", "(quill.exe is also a console program: run \"quill.exe --help\" in cmd or PowerShell.)"},
    {"patch/initializing", "Initializing..."},
    {"patch/reading_structure", "Reading ISO structure"},
    {"patch/creating_structure", "Creating ISO structure"},
    {"patch/iso_info", "Creating ISO info"},
    {"patch/writting_data", "Writting data..."},
    {"patch/writting_cso", "Creating CSO file"},
    {"patch/writting_chd", "Creating CHD file"},
    {"patch_error/not_psp", "ISO is not from a PSP game"},
    {"patch_error/not_orvd", "Invalid game: %s"},
    {"patch_error/umd_data_short", "UMD_DATA.BIN is too short to hold the disc id"},
    {"patch_error/finished_ok_title", "finished!"},
    {"patch_error/finished_ok_text", "game translated successfully to english!"},
    {"patch_error/finished_error_title", "error!"},
    {"patch_error/writting_cso", "Creating CSO file"},
    {"patch_error/cancelled", "Translation cancelled"},
    {"patch_error/output_in", "The translated image is in %s"},
    {"patch_error/input_changed", "The image '%s' changed during the translation"},
    {"patch_error/cso_failed", "The ISO image '%s' was written, but the CSO image failed"},
    {"patch_error/chd_failed", "The ISO image '%s' was written, but the CHD image failed"},
    // The web page's own texts.
    {"web/drop", "Choose the game's image (.iso, .cso, .zso, .dax or .chd), or drop it here"},
    {"web/download", "Download"},
    {"web/clear", "Clear"},
    {"web/no_room", "Not enough room in the browser's storage for the outputs (about %dMb needed)"},
    {"web/no_storage", "This browser window keeps no files (a private window?): open the page in a normal window"},
    {"web/title", "The fan translation, in your browser"},
    {"web/image_label", "Image of the game"},
    {"web/rate_label", "Rate"},
    {"web/left_label", "Time left"},
    {"web/intro",
     "Choose your own image of the game's disc (.iso, .cso, .zso, .dax or .chd): the page writes the "
     "translated image, and you download it."},
    {"web/privacy",
     "Your image never leaves your computer: it is read here, and the outputs stay in this browser's "
     "storage until you download or clear them."},
    {"web/umd_pad_tip",
     "Padding the image to the size of a UMD is not offered: the translated image is as large as it "
     "needs to be"},
    {"web/not_image", "'%s' is not an image of the game (.iso, .cso, .zso, .dax or .chd)"},
    {"web/several_images", "Drop one image at a time: which of these should be translated? %s"},
    {"web/failure_not_image",
     "The chosen file can't be read as an image of a disc: choose the image of the game's "
     "UMD (.iso, .cso, .zso, .dax or .chd)"},
    {"web/failure_damaged",
     "The image is damaged: parts of it are missing or can't be read. Make the image of the disc again"},
    {"web/failure_other_game", "This is the image of another game: choose the image of this game's disc"},
    {"web/failure_no_room",
     "The browser's storage ran out of room while the translated image was written, and "
     "nothing of this translation was kept: clear earlier outputs or free room on the disk, "
     "then try again"},
    {"web/failure_storage_refused",
     "The browser does not let this page store its outputs (a private window, or "
     "storage turned off for the page): open the page in a normal window"},
    {"web/earlier_outputs", "From an earlier translation:"},
};

// The printf conversions of a text, in order.
std::string conversions(const std::string& text)
{
    std::string out;
    // Takes the one character after each "%": "Estimated output size: %dMb" gives "d" and "(%d
    // texts could not be mapped)" gives "d" too. The bound i + 1 < size keeps text[++i] inside the
    // text, so a "%" at the very end is ignored and an empty text gives an empty result. The
    // increment also steps over the character taken, so "%%" counts once and its second "%" starts
    // no conversion.
    for (std::size_t i = 0; i + 1 < text.size(); ++i)
        if (text[i] == '%') out += text[++i];
    return out;
}

}  // namespace

// The built-in archive is packed by the code of quill pack: it holds what quill pack makes of
// patch/ (the same entries, each with the same bytes and method), the PO files beside the tables
// compiled from them, every entry stored or deflated without a data descriptor.
TEST(BuiltInArchive, PackedAsQuillPackPacksTheFolder)
{
    // Replaces whatever archive an earlier test in this process left open.
    openPatchArchive(embeddedPatchArchive());
    TempDir dir;
    // Packs the source folder afresh at run time, so the built-in archive is compared with patch/
    // as it is now.
    packPatch(std::string(QUILL_SOURCE_DIR) + "/patch", dir.file("patch.zip"));
    Bytes packed = readWholeFile(dir.file("patch.zip"));
    ZipArchive own(std::make_shared<MemoryStream>(packed));

    // Flattens an archive's tree into a map from full path to entry, folders included, using a
    // list of pending entries instead of recursion. The root has the empty path: it is not
    // recorded, and its children get no leading "/". "locale" is therefore recorded under its own
    // name and its child as "locale/en.txt". The map holds plain pointers into the tree, so the
    // archive has to outlive it.
    auto entries = [](ZipEntry& root) {
        std::map<std::string, ZipEntry*> found;
        std::vector<std::pair<ZipEntry*, std::string>> pending{{&root, ""}};
        while (!pending.empty()) {
            // A copy, not a reference: the element is removed on the next line, and adding the
            // children can move the rest of the vector.
            auto [e, path] = pending.back();
            pending.pop_back();
            for (const auto& [name, child] : e->named_children)
                pending.emplace_back(child.get(), path.empty() ? name : path + "/" + name);
            if (!path.empty()) found[path] = e;
        }
        return found;
    };
    // The cast is to a reference, so it throws std::bad_cast if the open archive is not a ZIP one,
    // rather than giving a null pointer.
    std::map<std::string, ZipEntry*> builtIn = entries(dynamic_cast<ZipEntry&>(patchArchive())), made = entries(own);
    std::set<std::string> names, madeNames;
    for (const auto& [path, e] : builtIn) names.insert(path);
    for (const auto& [path, e] : made) madeNames.insert(path);
    EXPECT_EQ(names, madeNames);
    for (const auto& [path, e] : builtIn) {
        SCOPED_TRACE(path);
        // A path missing from the fresh pack was already reported by the comparison of names.
        // Going on would make made[path] insert a null pointer, which the checks below would
        // follow.
        if (!made.count(path)) continue;
        EXPECT_EQ(e->has_data(), made[path]->has_data());
        // Folders carry no data, so the checks of method, flags and content apply to files only.
        if (!e->has_data()) continue;
        EXPECT_TRUE(e->method() == kZipStored || e->method() == kZipDeflated);
        EXPECT_EQ(e->method(), made[path]->method());
        // One mask for three flags: the result is 0 only if none of them is set.
        EXPECT_EQ(e->flags() & (kZipLzmaEndMarker | kZipEncrypted | kZipDataDescriptor), 0);
        EXPECT_EQ(e->read_all(), made[path]->read_all());
        // Checks the size the entry declares against its real content, which comparing the two
        // archives' bytes does not cover.
        EXPECT_EQ(e->read_all().size(), e->uncompressed_size());
    }
    // The comparison above shows only that both archives agree; a file absent from both would pass
    // it. This list pins files that have to be there, each language's compiled .bin beside its .po
    // among them.
    for (const char* required : {"locale/en.txt", "locale/es.txt", "bg.jpg", "dummies/dummy.adx", "dummies/dummy.ahx",
                                 "dummies/dummy.pmf", "texts/en.bin", "texts/en.po", "texts/es.bin", "texts/es.po"})
        EXPECT_TRUE(builtIn.count(required)) << required;
    // The PO files are the repository's, byte for byte; the build files of patch/ are no part.
    EXPECT_EQ(patchArchive().get("texts/es.po")->read_all(),
              readWholeFile(std::string(QUILL_SOURCE_DIR) + "/patch/texts/es.po"));
    EXPECT_FALSE(builtIn.count("CMakeLists.txt"));
    Bytes jpeg = patchArchive().get("bg.jpg")->read_all();
    // Stops the test here if the picture is shorter than the two bytes read below, FF D8, with
    // which every JPEG begins.
    ASSERT_GE(jpeg.size(), 2u);
    EXPECT_EQ(jpeg[0], 0xFF);
    EXPECT_EQ(jpeg[1], 0xD8);
}

TEST(BuiltInArchive, Catalogues)
{
    openPatchArchive(embeddedPatchArchive());
    // 10 is the lang/id of the Spanish catalogue, which makes Spanish the default:
    // defaultLanguage() gives its index in languages(), here 1, not its id.
    loadLanguages(patchArchive(), 10);
    // An assertion that ends the test, because the next lines index both elements.
    ASSERT_EQ(languages().size(), 2u);
    // en and es refer to catalogues in the loaded list, and their last use comes before the second
    // loadLanguages below.
    const Ini& en = *languages()[0];
    const Ini& es = *languages()[1];
    EXPECT_EQ(defaultLanguage(), 1);
    EXPECT_EQ(es.get("lang/id"), "10");
    EXPECT_EQ(es.get("lang/acro"), "es");
    EXPECT_EQ(es.get("lang/name"), "Español");
    for (const auto& [key, text] : kEnglish) {
        SCOPED_TRACE(key);
        EXPECT_EQ(en.get(key), text);
        // Spanish has every key, translated, with the same printf conversions.
        EXPECT_EQ(conversions(es.get(key)), conversions(text));
        // rfind with position 0 looks only at the start of the key, so it tests for the prefix
        // "lang/": "lang/id" gives 0 and is skipped, "app/rip" gives npos and is checked. The
        // lang/ keys have their Spanish values checked above, and app/extras may read the same in
        // both languages.
        if (key != "app/extras" && key.rfind("lang/", 0) != 0) {
            EXPECT_NE(es.get(key), text);
        }
    }
    // The loop shows that the listed keys are there; equal counts show that there are no others. A
    // key added to the catalogues therefore has to be added to kEnglish as well.
    EXPECT_EQ(en.values.size(), kEnglish.size());
    EXPECT_EQ(es.values.size(), kEnglish.size());

    // No catalogue has the id 25, as theirs are 9 and 10, so the default falls back to index 0,
    // English.
    loadLanguages(patchArchive(), 25);
    EXPECT_EQ(defaultLanguage(), 0);
}
