// What the main window shows and decides: the interface languages and the chosen one, the
// output options with their rules, the estimated output size, the date of the language's
// translation table, the texts of every control, whether Translate can start, and the build that
// it starts. A window draws this model and hands it the user's choices; it decides nothing.
//
// Needs the patch archive open and the languages loaded. The chosen language is the current
// catalogue, which every text of the program (the build's too) comes from.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/Error.h"
#include "catalogue/Languages.h"
#include "sfs/FS_Entry.h"
#include "translation/BuildOptions.h"

namespace quill {
class BuildRip;
}

namespace quill::frontend {

// The option check boxes, in the window's order. Plain numbers, so that a script binding can
// pass them.
enum class Option : int { Cso = 0, UmdPadding = 1, Voices = 2, Music = 3, SoundEffects = 4, Movies = 5, Chd = 6 };
// Every option the model keeps, each with its box in the windows and on the page ("Build CHD"
// beside "Build CSO", off by default).
inline constexpr std::array<Option, 7> kOptions{Option::Cso,          Option::UmdPadding, Option::Voices, Option::Music,
                                                Option::SoundEffects, Option::Movies,     Option::Chd};

// A choice named on a command line that names nothing: a language code without a catalogue, a
// kind of media that cannot be ripped. A console reports it as a usage error.
class UnknownChoiceError : public Error {
public:
    using Error::Error;
};

// One entry of an open-file dialog's list of file kinds: its name and the extensions it shows
// (without the dot); no extensions means every file.
struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;
};

// A file dropped onto a window, as the toolkit knows it.
struct DroppedFile {
    std::string path;
    // It is an existing file (not a folder); a page's files always are.
    bool isFile = true;
};

class MainModel {
public:
    // `programDirectory` as for setProgramDirectory(); by default the program's own directory.
    MainModel();
    explicit MainModel(std::string programDirectory);

    // The languages as the list shows them ("lang/name" of each catalogue, read strictly: a
    // catalogue without a name is a broken program and fails here).
    const std::vector<std::string>& languageNames() const { return languageNames_; }
    // The chosen language, an index into languageNames(); -1 until one is chosen.
    int language() const { return language_; }
    // Chooses the start language when none is chosen yet; whether it chose one now.
    bool chooseDefaultLanguage();
    // Chooses a language by its index in the list; false (and nothing changes) when there is no
    // such language.
    bool chooseLanguage(int index);
    // The index of the language whose catalogue has `acro` as its "lang/acro"; the default
    // language for an empty code. A code that names no catalogue fails (UnknownChoiceError,
    // naming the codes there are): whoever typed it meant a language, and building in another
    // one without a word would hide the typing error until the game shows the wrong texts.
    static int languageIndex(const std::string& acro);
    // Chooses the language by its code (as languageIndex).
    void chooseLanguageCode(const std::string& acro) { chooseLanguage(languageIndex(acro)); }
    // Makes `catalogue` current (when not null) and refreshes every text; the chosen language is
    // its place in the list (or stays as it was for a catalogue from elsewhere).
    void setLanguage(IniPtr catalogue);

    // The option rules: "UMD padding" is shown but never enabled (the build has no such option),
    // so it cannot be ticked; every other option can, and all start unticked.
    bool optionEnabled(Option option) const;
    bool optionChecked(Option option) const;
    // Ticks or unticks an option; false (and nothing changes) for a disabled one.
    bool setOption(Option option, bool checked);
    // The media a command line's lists of kinds to rip name: each item a comma-separated list of
    // "voices", "music", "sfx", "movies" and "all" (every kind). Anything else, an empty item
    // too, fails with UnknownChoiceError.
    static std::vector<Option> ripKinds(const std::vector<std::string>& lists);

    // The controls' texts: the fixed ones before a language is chosen, the chosen catalogue's
    // after. They may hold "&" marks for the toolkits' keyboard mnemonics (plainText() drops
    // them).
    std::string translateText() const;
    std::string optionText(Option option) const;
    std::string ripGroupText() const;
    // "Estimated output size: 1112Mb" for the options ticked now.
    std::string estimateText() const;
    // "Updated: Sat, 30 Jun 2018 21:25:48 UTC", the date of the language's translation table;
    // "No file" when the archive has none; "Updated:" before a language is chosen.
    std::string updatedText() const { return updatedText_; }
    std::int64_t estimateMb() const;
    // "Orvandel - build Sat Jun 30 21:25:49 2018".
    static std::string windowTitle(const std::string& buildStamp);

    // Translate can start: no build of this window is running.
    bool translateEnabled() const { return !busy_; }
    void setBusy(bool busy) { busy_ = busy; }
    // The room the outputs need where they are written: the estimate and a tenth more, since the
    // estimate is a round figure and running out of room half-way wastes the whole build.
    std::uint64_t neededBytes() const;

    // The program's own directory by default: where the outputs go while it can be written, and
    // where the override files are looked up.
    void setProgramDirectory(std::string directory) { programDirectory_ = std::move(directory); }
    const std::string& programDirectory() const { return programDirectory_; }
    // Where the outputs of a build of `inputPath` go: the program directory, or the image's own
    // directory when the program directory cannot be written (an installed program).
    std::string outputDirectoryFor(const std::string& inputPath) const;
    // The build of `inputPath` with the ticked options, its outputs and override files in the
    // program directory (empty directories); a front end with places of its own sets them.
    BuildOptions tickedOptions(const std::string& inputPath) const;
    // The options of a window's build of `inputPath`: the ticked options, the outputs'
    // directory above, and the override files ("update/", "rickroll.adx") from the program
    // directory.
    BuildOptions optionsFor(const std::string& inputPath) const;
    // The build that translating `inputPath` starts (optionsFor).
    std::unique_ptr<BuildRip> buildFor(const std::string& inputPath) const;
    // The directory the success message names: the outputs' directory when it is not the
    // program directory, otherwise empty.
    std::string outputNoteFor(const BuildRip& build) const;

    // A file a window takes as a disc image, by its name: .iso, .cso, .zso, .dax or .chd, in any case.
    static bool isImageName(const std::string& path);
    // The extensions of isImageName, without the dot, for file dialogs.
    static const std::vector<std::string>& imageExtensions();
    // The kinds of file the open-file dialog offers: the disc images, then every file, named in
    // the current catalogue's language ("ISO files" and "All files" without one).
    static std::vector<FileFilter> openFileFilters();
    // Of the files dropped onto a window, the one to translate: the only one that is an existing
    // file with a disc image's name (isImageName). None (-1) when there is no such file, and
    // none when there are several, since nothing says which of them the player meant; other
    // files dropped with it (a read-me beside the image) do not count.
    static int droppedImage(const std::vector<DroppedFile>& files);
    // A time as the date line shows it: "Sat, 30 Jun 2018 21:25:49 UTC", or "Invalid Date".
    static std::string timeText(TimeMs time);
    // The estimated output size in megabytes for the given options.
    static std::int64_t estimateMb(bool cso, bool ripVoices, bool ripMusic, bool ripSoundEffects, bool ripMovies);
    // The same with a CHD asked for too: the compressed images' sizes add up.
    static std::int64_t estimateMb(bool cso, bool chd, bool ripVoices, bool ripMusic, bool ripSoundEffects,
                                   bool ripMovies);
    // A control's text without its mnemonic marks: "&Translate" gives "Translate", "&&" gives "&".
    static std::string plainText(const std::string& text);

private:
    void refreshTexts();

    std::vector<std::string> languageNames_;
    int language_ = -1;
    // A catalogue's texts are shown (they stay the fixed ones until the first language is set).
    bool texts_ = false;
    std::array<bool, kOptions.size()> checked_{};
    std::string updatedText_ = "Updated:";
    bool busy_ = false;
    std::string programDirectory_;
};

}  // namespace quill::frontend
