/*
 * Keeps the main window's choices and turns them into texts, a size estimate and the options of a
 * build. Setting a language makes its catalogue current and refreshes the date line; from then on
 * the control texts are looked up in the current catalogue at each call. The ticked boxes feed
 * both estimateMb() and tickedOptions(); optionsFor() adds the directories to the latter, and
 * buildFor() makes a BuildRip from the result. The static helpers, which work without a model,
 * interpret command-line choices, file names and times.
 */
#include "MainModel.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>

#include <fmt/printf.h>

#include "catalogue/CatalogueText.h"
#include "platform/Platform.h"
#include "sstring/sstring.h"
#include "translation/BuildRip.h"
#include "translation/PatchArchive.h"

namespace quill::frontend {

namespace {

// Megabytes of each part of the output image, for ISO, CSO and CHD output. The base always
// counts; each media kind counts only while it is not ripped. The CHD's figures are the CSO's:
// on the sample disc the CHD comes within 1% of the CSO (smaller), and no larger figure is known.
struct EstimateRow {
    std::int64_t iso;
    std::int64_t cso;
    std::int64_t chd;
};
constexpr EstimateRow kBase{197, 49, 49};
constexpr EstimateRow kVoices{625, 588, 588};
constexpr EstimateRow kMusic{88, 77, 77};
constexpr EstimateRow kSoundEffects{15, 9, 9};
constexpr EstimateRow kMovies{187, 182, 182};

// Each option's catalogue key and its text before a language is chosen.
struct OptionTexts {
    const char* key;
    const char* fixed;
};
constexpr OptionTexts kOptionTexts[] = {
    {"app/build_cso", "Build CSO"}, {"app/umd_pad", "UMD padding"},       {"app/rip_voices", "Voices"},
    {"app/rip_music", "Music"},     {"app/rip_snd_eff", "Sound Effects"}, {"app/rip_movies", "Movies"},
    {"app/build_chd", "Build CHD"},
};
// Checks the number of rows, not their order: the table is indexed by the option's number, so the
// rows must follow the enum's values, with "Build CHD" last as number 6.
static_assert(std::size(kOptionTexts) == kOptions.size());

std::size_t slot(Option option)
{
    return std::size_t(option);
}

// A number from a script binding may name no option.
bool known(Option option)
{
    // A negative number becomes a very large std::size_t, so this one comparison rejects numbers
    // below the range as well as above it.
    return slot(option) < kOptions.size();
}

}  // namespace

MainModel::MainModel() : MainModel(quill::programDirectory()) {}

MainModel::MainModel(std::string programDirectory) : programDirectory_(std::move(programDirectory))
{
    // Pushed in the order of languages(), so that one index serves both lists; chooseLanguage()
    // and setLanguage() rely on it.
    for (const IniPtr& catalogue : languages()) languageNames_.push_back(catalogue->get("lang/name"));
}

int MainModel::languageIndex(const std::string& acro)
{
    const auto& list = languages();
    if (acro.empty()) return defaultLanguage();
    // The codes are compared exactly, so one typed in another case counts as unknown.
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i]->getOrKey("lang/acro") == acro) return int(i);
    std::string known;
    for (const IniPtr& l : list) known += (known.empty() ? "" : ", ") + l->getOrKey("lang/acro");
    throw UnknownChoiceError(fmt::sprintf("Unknown language '%s' (available: %s)", acro, known));
}

bool MainModel::chooseDefaultLanguage()
{
    // Still -1 after setLanguage() was given a catalogue from outside the list; the default
    // language then replaces that catalogue.
    if (language_ != -1) return false;
    return chooseLanguage(defaultLanguage());
}

bool MainModel::chooseLanguage(int index)
{
    if (index < 0 || std::size_t(index) >= languages().size()) return false;
    setLanguage(languages()[std::size_t(index)]);
    return true;
}

void MainModel::setLanguage(IniPtr catalogue)
{
    // A null catalogue leaves the current one and language_ as they are, but the steps below still
    // switch from the fixed texts to the catalogue's and renew the date.
    if (catalogue) {
        setCurrentCatalogue(catalogue);
        const auto& list = languages();
        auto found = std::find(list.begin(), list.end(), catalogue);
        if (found != list.end()) language_ = int(found - list.begin());
    }
    texts_ = true;
    // Must come after setCurrentCatalogue(), since the table's name is made from the current
    // catalogue's "lang/acro".
    refreshTexts();
}

void MainModel::refreshTexts()
{
    // The date of the language's translation table; any failure (no such table) is "No file".
    try {
        FS_EntryPtr table = patchArchive().get("texts/" + currentText("lang/acro") + ".bin");
        updatedText_ = fmt::sprintf("Updated: %s", timeText(table->modification_time()));
    } catch (const std::exception&) {
        // Overwrites the date of the language chosen before, which would otherwise stay on show.
        updatedText_ = "No file";
    }
}

bool MainModel::optionEnabled(Option option) const
{
    return known(option) && option != Option::UmdPadding;
}

bool MainModel::optionChecked(Option option) const
{
    return known(option) && checked_[slot(option)];
}

bool MainModel::setOption(Option option, bool checked)
{
    // Also refuses numbers that name no option, which keeps the index below within checked_.
    if (!optionEnabled(option)) return false;
    checked_[slot(option)] = checked;
    return true;
}

std::vector<Option> MainModel::ripKinds(const std::vector<std::string>& lists)
{
    struct Kind {
        const char* name;
        Option option;
    };
    static constexpr Kind kKinds[] = {{"voices", Option::Voices},
                                      {"music", Option::Music},
                                      {"sfx", Option::SoundEffects},
                                      {"movies", Option::Movies}};
    std::vector<Option> kinds;
    // Keeps the order of first mention and drops repeats: "music,all" gives Music, Voices,
    // SoundEffects, Movies.
    auto add = [&kinds](Option o) {
        if (std::find(kinds.begin(), kinds.end(), o) == kinds.end()) kinds.push_back(o);
    };
    for (const std::string& list : lists)
        for (const std::string& item : split(list, ',')) {
            const Kind* kind =
                std::find_if(std::begin(kKinds), std::end(kKinds), [&item](const Kind& k) { return item == k.name; });
            if (item == "all")
                for (const Kind& k : kKinds) add(k.option);
            else if (kind != std::end(kKinds))
                add(kind->option);
            else
                throw UnknownChoiceError(
                    fmt::sprintf("Unknown kind to rip: '%s' (voices, music, sfx, movies or all)", item));
        }
    return kinds;
}

std::string MainModel::translateText() const
{
    return texts_ ? currentText("app/translate") : "&Translate";
}

std::string MainModel::optionText(Option option) const
{
    // Tested before the table is indexed; a number that names no option gets an empty text.
    if (!known(option)) return {};
    const OptionTexts& t = kOptionTexts[slot(option)];
    return texts_ ? currentText(t.key) : t.fixed;
}

std::string MainModel::ripGroupText() const
{
    return texts_ ? currentText("app/rip") : " Rip ";
}

std::int64_t MainModel::estimateMb() const
{
    // The parameters are all bools, so a swapped pair would still compile: the order is CSO, CHD,
    // voices, music, sound effects, movies.
    return estimateMb(optionChecked(Option::Cso), optionChecked(Option::Chd), optionChecked(Option::Voices),
                      optionChecked(Option::Music), optionChecked(Option::SoundEffects), optionChecked(Option::Movies));
}

std::string MainModel::estimateText() const
{
    if (!texts_) return "Estimated output size";
    return fillCatalogueText(currentText("app/estimated_output"), estimateMb());
}

std::string MainModel::windowTitle(const std::string& buildStamp)
{
    return fmt::sprintf("Orvandel - build %s", buildStamp);
}

std::string MainModel::outputDirectoryFor(const std::string& inputPath) const
{
    if (platform::canCreateFilesIn(programDirectory_)) return programDirectory_;
    // Through the platform's path conversion: a plain string would be taken in the ANSI code
    // page on Windows.
    std::filesystem::path image = std::filesystem::absolute(platform::fsPath(inputPath));
    // The path was made absolute first, so a bare "game.iso" gives the working directory here and
    // not an empty path.
    return platform::utf8Of(image.parent_path());
}

std::uint64_t MainModel::neededBytes() const
{
    // Each estimated megabyte counts as 1,100,000 bytes: an estimate of 1112 asks for
    // 1,223,200,000.
    return std::uint64_t(estimateMb()) * 1'100'000;
}

BuildOptions MainModel::tickedOptions(const std::string& inputPath) const
{
    // UMD padding is not copied: setOption() refuses it, so it cannot be ticked.
    BuildOptions o(inputPath);
    o.buildCso = optionChecked(Option::Cso);
    o.buildChd = optionChecked(Option::Chd);
    o.ripVoices = optionChecked(Option::Voices);
    o.ripMusic = optionChecked(Option::Music);
    o.ripSoundEffects = optionChecked(Option::SoundEffects);
    o.ripMovies = optionChecked(Option::Movies);
    return o;
}

BuildOptions MainModel::optionsFor(const std::string& inputPath) const
{
    BuildOptions o = tickedOptions(inputPath);
    o.outputDirectory = outputDirectoryFor(inputPath);
    // The override files are the program's, wherever the outputs go.
    o.overrideDirectory = programDirectory_;
    return o;
}

std::unique_ptr<BuildRip> MainModel::buildFor(const std::string& inputPath) const
{
    return std::make_unique<BuildRip>(optionsFor(inputPath));
}

std::string MainModel::outputNoteFor(const BuildRip& build) const
{
    const std::string& out = build.options().outputDirectory;
    // Compares the strings, not the places on disk. It works because outputDirectoryFor() returns
    // programDirectory_ unaltered when files can be created there.
    return out != programDirectory_ ? out : std::string();
}

const std::vector<std::string>& MainModel::imageExtensions()
{
    // Entries must be in lower case and without a dot, because isImageName() looks up a
    // lower-cased suffix in this list.
    static const std::vector<std::string> kExtensions{"iso", "cso", "zso", "dax", "chd"};
    return kExtensions;
}

std::vector<FileFilter> MainModel::openFileFilters()
{
    // The catalogue's words where it has them: a dialog in Spanish names its kinds in Spanish.
    const auto named = [](const std::string& key, const char* english) {
        if (!currentCatalogue()) return std::string(english);
        const std::string text = currentText(key);
        // A text equal to its key is taken as missing, just as an empty one is, and the English
        // words are used.
        return text.empty() || text == key ? std::string(english) : text;
    };
    return {{named("app/iso_files", "ISO files"), imageExtensions()}, {named("app/all_files", "All files"), {}}};
}

int MainModel::droppedImage(const std::vector<DroppedFile>& files)
{
    int found = -1;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (!files[i].isFile || !isImageName(files[i].path)) continue;
        // A second image settles the answer at once. A read-me followed by "a.iso" gives 1;
        // "a.iso" with "b.cso" gives -1.
        if (found != -1) return -1;
        found = int(i);
    }
    return found;
}

bool MainModel::isImageName(const std::string& path)
{
    // Cut down to the file name first, so that a dot in a folder's name does not count.
    std::string name = platform::utf8Of(platform::fsPath(path).filename());
    std::size_t dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    // What follows the last dot decides: "Game.ISO" is an image, "game.iso.txt" is not, and a name
    // ending in a dot has an empty suffix, which is not in the list.
    std::string suffix = name.substr(dot + 1);
    // The cast matters where char is signed: bytes of non-ASCII letters would be negative there,
    // and std::tolower is undefined for such values.
    for (char& c : suffix) c = char(std::tolower(static_cast<unsigned char>(c)));
    const auto& known = imageExtensions();
    return std::find(known.begin(), known.end(), suffix) != known.end();
}

std::string MainModel::timeText(TimeMs time)
{
    using namespace std::chrono;
    static const char* const kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    static const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                          "July",    "August",   "September", "October", "November", "December"};
    if (time == kInvalidTime) return "Invalid Date";
    // Whole seconds, rounded down also before 1970; the calendar is the proleptic Gregorian one
    // in UTC, worked out here rather than by the C library, which differs between systems.
    const sys_seconds at{floor<seconds>(milliseconds(time))};
    // Years 1 to 9999 only: the calendar below counts days in an int.
    if (at.time_since_epoch().count() < -62135596800 || at.time_since_epoch().count() > 253402300799)
        return "Invalid Date";
    // Rounding down keeps the time of day from going negative before 1970: -1 ms is second -1,
    // which lies in day -1 at 86399 seconds, and prints as "Wed, 31 Dec 1969 23:59:59 UTC".
    const sys_days day = floor<days>(at);
    const year_month_day date{day};
    const hh_mm_ss clock{at - day};
    // "%.3s" cuts the names to three letters. c_encoding() counts from Sunday as 0, as kDays does,
    // while months count from 1, hence the subtraction. The names stay English in every interface
    // language.
    return fmt::sprintf("%.3s, %02d %.3s %d %02d:%02d:%02d UTC", kDays[weekday(day).c_encoding()], unsigned(date.day()),
                        kMonths[unsigned(date.month()) - 1], int(date.year()), clock.hours().count(),
                        clock.minutes().count(), clock.seconds().count());
}

std::int64_t MainModel::estimateMb(bool cso, bool ripVoices, bool ripMusic, bool ripSoundEffects, bool ripMovies)
{
    return estimateMb(cso, false, ripVoices, ripMusic, ripSoundEffects, ripMovies);
}

std::int64_t MainModel::estimateMb(bool cso, bool chd, bool ripVoices, bool ripMusic, bool ripSoundEffects,
                                   bool ripMovies)
{
    // With both compressed formats asked for, their figures add up, so the base counts 49 + 49 =
    // 98; the ISO figure is used when neither is.
    auto mb = [cso, chd](const EstimateRow& row) {
        if (!cso && !chd) return row.iso;
        return (cso ? row.cso : 0) + (chd ? row.chd : 0);
    };
    // With nothing ripped, an ISO comes to 197 + 625 + 88 + 15 + 187 = 1112 and a CSO to 49 + 588
    // + 77 + 9 + 182 = 905. Ripping the voices lowers the ISO to 487.
    std::int64_t sum = mb(kBase);
    if (!ripVoices) sum += mb(kVoices);
    if (!ripMusic) sum += mb(kMusic);
    if (!ripSoundEffects) sum += mb(kSoundEffects);
    if (!ripMovies) sum += mb(kMovies);
    return sum;
}

std::string MainModel::plainText(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&') {
            // "&&" is one "&"; a single "&" marks the next letter.
            if (i + 1 < text.size() && text[i + 1] == '&') {
                out += '&';
                // Skips the second "&" of the pair, which would otherwise be read as a mark
                // itself. "&&&Quit" thus gives "&Quit": the pair yields one "&" and the third is
                // dropped.
                ++i;
            }
            // A single mark is left out, also at the very end of the text, where no letter follows
            // it.
            continue;
        }
        out += text[i];
    }
    return out;
}

}  // namespace quill::frontend
