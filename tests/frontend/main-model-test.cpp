// The main window's model: the languages and the start language, the texts before and after a
// language is chosen, the option rules and the estimate, the date line, and the build that
// Translate starts.
#include <filesystem>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "TestArchive.h"
#include "TestUtil.h"
#include "catalogue/Languages.h"
#include "frontend/MainModel.h"
#include "translation/BuildRip.h"
#include "translation/EmbeddedArchive.h"

namespace quill::test {
namespace {

using frontend::MainModel;
using frontend::Option;

// The languages and the current catalogue are reached through free functions, outside any model,
// and these tests change them. The archive is therefore opened again before each test, so that a
// catalogue chosen in one is not where the next begins.
class MainModelTest : public ::testing::Test {
protected:
    void SetUp() override { openTestArchive(); }
};

TEST_F(MainModelTest, BeforeALanguageIsChosen)
{
    MainModel model;
    // The names are there before any choice, in the order that gives the indexes used below: 0 for
    // "en", 1 for "es" and 2 for "tt".
    EXPECT_EQ(model.languageNames(), (std::vector<std::string>{"English", "Español", "Testish"}));
    EXPECT_EQ(model.language(), -1);
    EXPECT_EQ(model.translateText(), "&Translate");
    // No figure yet: the number joins the estimate only once a language is chosen, as the same
    // text with "1112Mb" in the next test shows.
    EXPECT_EQ(model.estimateText(), "Estimated output size");
    EXPECT_EQ(model.ripGroupText(), " Rip ");
    EXPECT_EQ(model.updatedText(), "Updated:");
    const std::pair<Option, const char*> fixed[] = {
        {Option::Cso, "Build CSO"}, {Option::UmdPadding, "UMD padding"},     {Option::Voices, "Voices"},
        {Option::Music, "Music"},   {Option::SoundEffects, "Sound Effects"}, {Option::Movies, "Movies"},
        {Option::Chd, "Build CHD"},
    };
    for (const auto& [option, text] : fixed) {
        EXPECT_EQ(model.optionText(option), text);
        EXPECT_FALSE(model.optionChecked(option));
    }
    EXPECT_TRUE(model.translateEnabled());
}

TEST_F(MainModelTest, StartLanguageFollowsTheSystem)
{
    // `system` is the number the archive is opened with, `language` the index in the list that
    // must follow from it: 10 gives index 1, Spanish, while 25 matches no catalogue and falls back
    // to index 0.
    struct Case {
        int system;
        int language;
        const char* estimate;
        const char* updated;
    } cases[] = {
        {9, 0, "Estimated output size: 1112Mb", kEnglishUpdated},
        {10, 1, "Tamaño estimado: 1112 MB", kSpanishUpdated},
        {25, 0, "Estimated output size: 1112Mb", kEnglishUpdated},  // no catalogue: English
    };
    for (const Case& c : cases) {
        // Opened again before the model is made, because chooseDefaultLanguage() takes no
        // argument: the system's number reaches it only through the languages loaded here.
        openTestArchive(c.system);
        MainModel model;
        ASSERT_TRUE(model.chooseDefaultLanguage()) << c.system;
        EXPECT_EQ(model.language(), c.language);
        // The choice reaches beyond the model: the shared current catalogue must be the list's own
        // entry, since texts looked up elsewhere come from there.
        EXPECT_EQ(currentCatalogue(), languages()[std::size_t(c.language)]);
        EXPECT_EQ(model.estimateText(), c.estimate);
        EXPECT_EQ(model.updatedText(), c.updated);
        // Only the first time.
        model.chooseLanguage(2);
        // A false answer means nothing was changed. A window that asks again after the user has
        // picked another language keeps the user's pick.
        EXPECT_FALSE(model.chooseDefaultLanguage());
        EXPECT_EQ(model.language(), 2);
    }
}

TEST_F(MainModelTest, EveryTextFollowsTheLanguage)
{
    MainModel model;
    ASSERT_TRUE(model.chooseLanguage(languageIndex("es")));
    // Ticked once, and kept through the change of language below: both the Spanish and the "tt"
    // estimate show 905, the compressed size, and not 1112.
    model.setOption(Option::Cso, true);
    EXPECT_EQ(model.translateText(), "&Traducir");
    EXPECT_EQ(model.ripGroupText(), "Quitar");
    EXPECT_EQ(model.optionText(Option::Cso), "Crear CSO");
    EXPECT_EQ(model.optionText(Option::UmdPadding), "Relleno UMD");
    EXPECT_EQ(model.optionText(Option::Music), "Música");
    EXPECT_EQ(model.optionText(Option::Movies), "Vídeos");
    EXPECT_EQ(model.estimateText(), "Tamaño estimado: 905 MB");
    EXPECT_EQ(model.updatedText(), kSpanishUpdated);

    // No translation table: "No file"; texts the catalogue lacks show their keys.
    ASSERT_TRUE(model.chooseLanguage(languageIndex("tt")));
    EXPECT_EQ(model.translateText(), "T&ranslate-tt");
    EXPECT_EQ(model.optionText(Option::Movies), "app/rip_movies");
    EXPECT_EQ(model.estimateText(), "tt 905 tt");
    EXPECT_EQ(model.updatedText(), "No file");
    EXPECT_EQ(model.language(), 2);

    // No such language: nothing changes.
    for (int index : {-1, 3, 1000}) EXPECT_FALSE(model.chooseLanguage(index));
    // With three languages, 3 is the first index past the end. -1 is what language() gives before
    // a choice, but passing it in does not clear one.
    EXPECT_EQ(model.language(), 2);
    EXPECT_EQ(model.translateText(), "T&ranslate-tt");

    // A catalogue given by itself becomes current; the list's choice stays.
    model.setLanguage(languages()[0]);
    // The index goes from 2 to 0 here, matching the catalogue just given, which is the first entry
    // of the list.
    EXPECT_EQ(model.language(), 0);
    EXPECT_EQ(model.updatedText(), kEnglishUpdated);
}

TEST_F(MainModelTest, Estimate)
{
    // Each kind of media weighs differently in the plain and in the compressed image: voices take
    // 625 off 1112, but 588 off 905. Ripping all four leaves 197, so sound effects account for
    // 1112 - 625 - 88 - 187 - 197 = 15 in the plain image, against 9 in the compressed one. With
    // both compressed formats ticked the size counts twice, 1810.
    struct Case {
        std::vector<Option> ticks;
        std::int64_t megabytes;
    } cases[] = {
        {{}, 1112},
        {{Option::Cso}, 905},
        {{Option::Voices}, 1112 - 625},
        {{Option::Voices, Option::Cso}, 905 - 588},
        {{Option::Music}, 1112 - 88},
        {{Option::SoundEffects, Option::Cso}, 905 - 9},
        {{Option::Movies}, 1112 - 187},
        {{Option::Voices, Option::Music, Option::SoundEffects, Option::Movies}, 197},
        {{Option::Voices, Option::Music, Option::SoundEffects, Option::Movies, Option::Cso}, 49},
        {{Option::UmdPadding}, 1112},  // cannot be ticked, changes nothing
        // A CHD as well as a CSO: both compressed images count.
        {{Option::Chd}, 905},
        {{Option::Chd, Option::Cso}, 2 * 905},
        {{Option::Voices, Option::Chd}, 905 - 588},
    };
    for (const Case& c : cases) {
        MainModel model;
        // Without a language the estimate text would carry no number to compare.
        model.chooseDefaultLanguage();
        for (Option o : c.ticks) model.setOption(o, true);
        EXPECT_EQ(model.estimateMb(), c.megabytes);
        EXPECT_EQ(model.estimateText(), fmt::format("Estimated output size: {}Mb", c.megabytes));
        for (Option o : c.ticks) model.setOption(o, false);
        // Unticking must give back exactly what ticking took, so the figure has to depend on the
        // present ticks alone, with nothing left over from earlier ones.
        EXPECT_EQ(model.estimateMb(), 1112);
    }
}

TEST_F(MainModelTest, UmdPaddingCannotBeTicked)
{
    MainModel model;
    EXPECT_FALSE(model.optionEnabled(Option::UmdPadding));
    // The result says whether the tick was taken, so a caller can put its check box back when it
    // was not.
    EXPECT_FALSE(model.setOption(Option::UmdPadding, true));
    EXPECT_FALSE(model.optionChecked(Option::UmdPadding));
    for (Option o : {Option::Cso, Option::Voices, Option::Music, Option::SoundEffects, Option::Movies, Option::Chd}) {
        EXPECT_TRUE(model.optionEnabled(o));
        EXPECT_TRUE(model.setOption(o, true));
        EXPECT_TRUE(model.optionChecked(o));
    }
    // A number from a script binding that names no option.
    for (Option unknown : {Option(7), Option(-1)}) {
        // A cast lets any number into the enum, so the model has to check the value itself. Such a
        // number is refused and has an empty text, unlike a missing translation, which shows its
        // key.
        EXPECT_FALSE(model.setOption(unknown, true));
        EXPECT_FALSE(model.optionEnabled(unknown));
        EXPECT_FALSE(model.optionChecked(unknown));
        EXPECT_EQ(model.optionText(unknown), "");
    }
}

TEST_F(MainModelTest, BuildTakesTheOptionsAndPlaces)
{
    TempDir dir;
    MainModel model;
    model.setOption(Option::Cso, true);
    model.setOption(Option::Music, true);
    struct Case {
        std::string programDirectory;
        std::string outputDirectory;
        std::string note;
    };
    // A program folder that can be written takes the output and needs no note. /proc/self exists
    // but takes no new files, and the last folder does not exist; for both, the output goes beside
    // the input image and the note names that folder.
    const Case cases[] = {{dir.path().string(), dir.path().string(), ""},
                          {"/proc/self", "/games/psp", "/games/psp"},
                          {"/nonexistent/quill/bin", "/games/psp", "/games/psp"}};
    for (const Case& c : cases) {
        model.setProgramDirectory(c.programDirectory);
        std::unique_ptr<BuildRip> build = model.buildFor("/games/psp/game.iso");
        const BuildOptions& o = build->options();
        EXPECT_EQ(o.inputPath, "/games/psp/game.iso");
        EXPECT_EQ(o.outputDirectory, c.outputDirectory);
        // The override folder stays the program's own even when the output has to go elsewhere.
        EXPECT_EQ(o.overrideDirectory, c.programDirectory);
        EXPECT_EQ(model.outputNoteFor(*build), c.note);
        EXPECT_TRUE(o.buildCso && o.ripMusic);
        EXPECT_FALSE(o.ripVoices || o.ripSoundEffects || o.ripMovies);
    }
    model.setProgramDirectory("/proc/self");
    // A bare file name has no folder part, so "beside the image" has to become the current
    // directory's full path and not an empty string.
    EXPECT_EQ(model.outputDirectoryFor("game.iso"), std::filesystem::current_path().string());
}

TEST_F(MainModelTest, TranslateIsOffWhileBusy)
{
    MainModel model;
    model.setBusy(true);
    EXPECT_FALSE(model.translateEnabled());
    model.setBusy(false);
    EXPECT_TRUE(model.translateEnabled());
}

TEST_F(MainModelTest, ImageNames)
{
    // Only what follows the last dot of the last path part counts, in either case: "dir.iso/file"
    // has its dot in the folder and fails. ".iso" passes, although
    // std::filesystem::path::extension() gives nothing for such a name, so switching to that call
    // would break this case.
    struct Case {
        const char* path;
        bool image;
    } cases[] = {
        {"game.iso", true},   {"/a/b/GAME.CSO", true}, {"x.Zso", true},        {"x.dax", true},
        {"notes.txt", false}, {"iso", false},          {".iso", true},         {"game.iso.txt", false},
        {"game.", false},     {"dir.iso/file", false}, {"/a.cso/b.iso", true}, {"Game.CHD", true},
    };
    for (const Case& c : cases) EXPECT_EQ(MainModel::isImageName(c.path), c.image) << c.path;
}

// Every front end finds a language by its code here; an unknown code is an error that names the
// codes there are, never a quiet switch to another language.
TEST_F(MainModelTest, LanguageByCode)
{
    // An empty code asks for the default language and is not an error.
    const std::pair<const char*, int> cases[] = {{"en", 0}, {"es", 1}, {"tt", 2}, {"", defaultLanguage()}};
    for (const auto& [acro, index] : cases) {
        EXPECT_EQ(MainModel::languageIndex(acro), index) << acro;
        MainModel model;
        model.chooseLanguageCode(acro);
        EXPECT_EQ(model.language(), index) << acro;
    }
    // Codes match exactly: capitals are not folded and a trailing blank is not trimmed.
    for (const char* acro : {"xx", "EN", "en "}) {
        MainModel model;
        EXPECT_THROW_MSG(model.chooseLanguageCode(acro),
                         fmt::format("Unknown language '{}' (available: en, es, tt)", acro));
        // The failed choice leaves the model as it was, with no language chosen.
        EXPECT_EQ(model.language(), -1);
        EXPECT_THROW(MainModel::languageIndex(acro), frontend::UnknownChoiceError);
    }
}

// The lists of media to rip that the command lines take (the console's --rip, repeated or
// comma-separated, and the Windows program's).
TEST(MainModelChoices, RipKinds)
{
    using Kinds = std::vector<Option>;
    const Kinds all{Option::Voices, Option::Music, Option::SoundEffects, Option::Movies};
    // Kinds come out in the order first named, each once: the second "movies" is dropped, and in
    // "sfx,all" the sound effects stay in front while "all" adds the other three in its own order.
    const std::pair<std::vector<std::string>, Kinds> cases[] = {
        {{}, {}},
        {{"voices"}, {Option::Voices}},
        {{"music,sfx"}, {Option::Music, Option::SoundEffects}},
        {{"movies", "voices,movies"}, {Option::Movies, Option::Voices}},
        {{"all"}, all},
        {{"sfx,all"}, {Option::SoundEffects, Option::Voices, Option::Music, Option::Movies}},
    };
    for (const auto& [lists, kinds] : cases)
        EXPECT_EQ(MainModel::ripKinds(lists), kinds) << fmt::format("{}", lists.size());
    // An empty item is an error, whether from a trailing comma or an empty string, but having no
    // lists at all is fine. Items are neither trimmed nor case-folded, so " music" is reported
    // with its blank.
    const std::pair<std::vector<std::string>, const char*> errors[] = {
        {{"loud"}, "loud"}, {{"voices,"}, ""}, {{""}, ""}, {{"music", "Voices"}, "Voices"}, {{"sfx, music"}, " music"},
    };
    for (const auto& [lists, item] : errors)
        EXPECT_THROW_MSG(MainModel::ripKinds(lists),
                         fmt::format("Unknown kind to rip: '{}' (voices, music, sfx, movies or all)", item));
}

// What a drop onto a window (or the page) translates: the one disc image among the files.
TEST(MainModelChoices, DroppedImage)
{
    using frontend::DroppedFile;
    // `chosen` is an index into the whole drop, not among the images, so "game.zso" after a folder
    // gives 1. -1 covers both no image and more than one. The false beside a name marks something
    // that is no file to open, such as a folder, and rules it out whatever its extension.
    struct Case {
        std::vector<DroppedFile> files;
        int chosen;
    } cases[] = {
        {{}, -1},
        {{{"/games/game.iso"}}, 0},
        {{{"/games/GAME.CSO"}}, 0},
        {{{"notes.txt"}}, -1},
        {{{"notes.txt"}, {"game.dax"}}, 1},
        {{{"game.iso"}, {"game.cso"}}, -1},
        {{{"folder.iso", false}}, -1},
        {{{"folder.iso", false}, {"game.zso"}, {"cover.jpg"}}, 1},
        {{{"missing.iso", false}, {"x.txt"}}, -1},
    };
    for (const Case& c : cases) {
        std::string names;
        for (const DroppedFile& f : c.files) names += f.path + " ";
        EXPECT_EQ(MainModel::droppedImage(c.files), c.chosen) << names;
    }
}

// The open-file dialog's kinds of file: the images that isImageName takes, then every file.
TEST(MainModelChoices, OpenFileFilters)
{
    const std::vector<frontend::FileFilter> filters = MainModel::openFileFilters();
    ASSERT_EQ(filters.size(), 2u);
    EXPECT_EQ(filters[0].name, "ISO files");
    EXPECT_EQ(filters[0].extensions, MainModel::imageExtensions());
    EXPECT_EQ(filters[0].extensions, (std::vector<std::string>{"iso", "cso", "zso", "dax", "chd"}));
    // The dialog must not offer a file that the name check would then turn down.
    for (const std::string& e : filters[0].extensions) EXPECT_TRUE(MainModel::isImageName("game." + e)) << e;
    EXPECT_EQ(filters[1].name, "All files");
    // An empty list of extensions stands for no restriction.
    EXPECT_TRUE(filters[1].extensions.empty());
}

// The room the outputs need: the estimate and a tenth more.
TEST_F(MainModelTest, NeededBytes)
{
    MainModel model;
    model.chooseLanguage(0);
    // Megabytes are decimal here: 1112 * 1,000,000 * 1.1 = 1,223,200,000. With everything ripped
    // and a CSO, 49 gives 53,900,000 below.
    EXPECT_EQ(model.neededBytes(), 1'223'200'000u);
    model.setOption(Option::Cso, true);
    for (Option o : {Option::Voices, Option::Music, Option::SoundEffects, Option::Movies}) model.setOption(o, true);
    EXPECT_EQ(model.neededBytes(), 53'900'000u);
}

// The options alone, for a front end that says itself where the files go (the console).
TEST_F(MainModelTest, TickedOptions)
{
    MainModel model;
    model.setOption(Option::Movies, true);
    // The whole options object is compared, so a folder or any other field that the model filled
    // in besides the tick would fail the test.
    BuildOptions expected("game.iso");
    expected.ripMovies = true;
    EXPECT_EQ(model.tickedOptions("game.iso"), expected);
}

TEST(MainModelTexts, TimeText)
{
    // Times round down to the second, also before 1970: -1 ms is 23:59:59 of the day before, and
    // the 999 ms in the second case are dropped. The last second of the year 9999 still has a
    // text, the next one has none, and the year 1 is written without padding.
    struct Case {
        TimeMs time;
        const char* text;
    } cases[] = {
        {0, "Thu, 01 Jan 1970 00:00:00 UTC"},  {1530393949999, "Sat, 30 Jun 2018 21:25:49 UTC"},
        {-1, "Wed, 31 Dec 1969 23:59:59 UTC"}, {1709190490000, "Thu, 29 Feb 2024 07:08:10 UTC"},
        {kInvalidTime, "Invalid Date"},        {253402300799000, "Fri, 31 Dec 9999 23:59:59 UTC"},
        {253402300800000, "Invalid Date"},     {-62135596800000, "Mon, 01 Jan 1 00:00:00 UTC"},
    };
    for (const Case& c : cases) EXPECT_EQ(MainModel::timeText(c.time), c.text);
}

TEST(MainModelTexts, PlainTextDropsMnemonics)
{
    // Read from left to right, a pair of ampersands gives one and a single one vanishes, so in
    // "&&&x" the first two give "&" and the third only marks the x.
    const std::pair<const char*, const char*> cases[] = {
        {"&Translate", "Translate"},
        {"T&ranslate-tt", "Translate-tt"},
        {"Tom && Jerry", "Tom & Jerry"},
        {"end&", "end"},
        {"", ""},
        {"&&&x", "&x"},
    };
    for (const auto& [text, plain] : cases) EXPECT_EQ(MainModel::plainText(text), plain) << text;
}

TEST(MainModelTexts, WindowTitle)
{
    // The build stamp goes in exactly as given and is not turned into the form timeText() uses.
    EXPECT_EQ(MainModel::windowTitle("Sat Jun 30 21:25:49 2018"), "Orvandel - build Sat Jun 30 21:25:49 2018");
}

// A catalogue without a name is a broken program: no model.
TEST(MainModelArchive, CatalogueWithoutName)
{
    Bytes catalogue = toBytes("[lang]\nid=9\nacro=en\n");
    openPatchArchive(
        LocalRecord{.name = "locale/en.txt", .data = catalogue, .uncompressedSize = std::uint32_t(catalogue.size())}
            .bytes());
    // Loading accepts the nameless catalogue; it is the model's constructor below that refuses it.
    loadLanguages(patchArchive(), 9);
    EXPECT_THROW(MainModel model, Error);
}

// The shipped archive: every catalogue has a name and its own translation table.
TEST(MainModelArchive, BuiltInArchive)
{
    openPatchArchive(embeddedPatchArchive());
    loadLanguages(patchArchive(), 9);
    MainModel model;
    ASSERT_TRUE(model.chooseDefaultLanguage());
    // The name is looked up through the chosen index, so the test does not depend on where English
    // stands in the shipped list.
    EXPECT_EQ(model.languageNames()[std::size_t(model.language())], "English");
    for (int i = 0; i < int(languages().size()); ++i) {
        ASSERT_TRUE(model.chooseLanguage(i));
        // rfind() from position 0 can match only at the start, which makes this a prefix test. A
        // catalogue without a translation table would show "No file" and fail.
        EXPECT_EQ(model.updatedText().rfind("Updated: ", 0), 0u) << model.languageNames()[std::size_t(i)];
    }
}

}  // namespace
}  // namespace quill::test
