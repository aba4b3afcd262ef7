#include "MainModel.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>

#include <fmt/printf.h>

#include "catalogue/CatalogueText.h"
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
static_assert(std::size(kOptionTexts) == kAllOptions.size());

std::size_t slot(Option option)
{
    return std::size_t(option);
}

// A number from a script binding may name no option.
bool known(Option option)
{
    return slot(option) < kAllOptions.size();
}

// Whether a new file can be made in `directory`. Trying it is the only test that holds for
// every reason it may fail: permissions, a read-only file system, or a file system that takes
// no files at all; access() would say yes to the superuser in all of these.
bool canCreateFilesIn(const std::string& directory)
{
    std::string probe = directory + "/.quill-trans-probe-XXXXXX";
    int fd = ::mkstemp(probe.data());
    if (fd < 0) return false;
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

}  // namespace

MainModel::MainModel() : MainModel(quill::programDirectory()) {}

MainModel::MainModel(std::string programDirectory) : programDirectory_(std::move(programDirectory))
{
    for (const IniPtr& catalogue : languages()) languageNames_.push_back(catalogue->get("lang/name"));
}

bool MainModel::chooseDefaultLanguage()
{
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
    if (catalogue) {
        setCurrentCatalogue(catalogue);
        const auto& list = languages();
        auto found = std::find(list.begin(), list.end(), catalogue);
        if (found != list.end()) language_ = int(found - list.begin());
    }
    texts_ = true;
    refreshTexts();
}

void MainModel::refreshTexts()
{
    // The date of the language's translation table; any failure (no such table) is "No file".
    try {
        FS_EntryPtr table = patchArchive().get("texts/" + currentText("lang/acro") + ".bin");
        updatedText_ = fmt::sprintf("Updated: %s", timeText(table->modification_time()));
    } catch (const std::exception&) {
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
    if (!optionEnabled(option)) return false;
    checked_[slot(option)] = checked;
    return true;
}

std::string MainModel::translateText() const
{
    return texts_ ? currentText("app/translate") : "&Translate";
}

std::string MainModel::optionText(Option option) const
{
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
    if (canCreateFilesIn(programDirectory_)) return programDirectory_;
    std::filesystem::path image = std::filesystem::absolute(std::filesystem::path(inputPath));
    return image.parent_path().string();
}

std::unique_ptr<BuildRip> MainModel::buildFor(const std::string& inputPath) const
{
    auto build = std::make_unique<BuildRip>(inputPath);
    build->buildCso = optionChecked(Option::Cso);
    build->buildChd = optionChecked(Option::Chd);
    build->ripVoices = optionChecked(Option::Voices);
    build->ripMusic = optionChecked(Option::Music);
    build->ripSoundEffects = optionChecked(Option::SoundEffects);
    build->ripMovies = optionChecked(Option::Movies);
    build->outputDirectory = outputDirectoryFor(inputPath);
    // The override files are the program's, wherever the outputs go.
    build->overrideDirectory = programDirectory_;
    return build;
}

std::string MainModel::outputNoteFor(const BuildRip& build) const
{
    return build.outputDirectory != programDirectory_ ? build.outputDirectory : std::string();
}

const std::vector<std::string>& MainModel::imageExtensions()
{
    static const std::vector<std::string> kExtensions{"iso", "cso", "zso", "dax", "chd"};
    return kExtensions;
}

bool MainModel::isImageName(const std::string& path)
{
    std::string name = std::filesystem::path(path).filename().string();
    std::size_t dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    std::string suffix = name.substr(dot + 1);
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
    const sys_days day = floor<days>(at);
    const year_month_day date{day};
    const hh_mm_ss clock{at - day};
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
    auto mb = [cso, chd](const EstimateRow& row) {
        if (!cso && !chd) return row.iso;
        return (cso ? row.cso : 0) + (chd ? row.chd : 0);
    };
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
                ++i;
            }
            continue;
        }
        out += text[i];
    }
    return out;
}

}  // namespace quill::frontend
