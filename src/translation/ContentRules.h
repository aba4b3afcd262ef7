// Where every file of the translated image gets its bytes. The new image mirrors the user's
// image (less the firmware-update folders "UPDATE", plus three dummy media files); the content
// rules, asked by the image writer once per file, answer with a stream or a link in a fixed
// order: the archive's replacement files, the patched executable, the program directory's
// overrides, translated pictures, rebuilt topic files, assembled scripts, dummies, ripped media,
// and otherwise the user's file unchanged.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "IProgress.h"
#include "sfs/sfs_iso/Iso.h"

namespace quill {

class Assembler;
class Translate;

struct DummyEntries {
    Entry* ahx = nullptr;
    Entry* adx = nullptr;
    Entry* pmf = nullptr;
};

// Which source entry each new entry was copied from. Content comes from that entry directly,
// never from a path rebuilt out of names that the user's image chose.
using SourceMap = std::unordered_map<const Entry*, FS_EntryPtr>;

// Copies the shape of `source` under `target` (a folder of `image`): folders and files by name,
// skipping anything named exactly "UPDATE". Every visited entry is reported with its path and
// the running counter, which counts up from `current`.
void copyTree(FS_Entry& source, Entry& target, Iso& image, SourceMap& origins, IProgress& progress,
              std::int64_t& current, std::int64_t total, const std::function<void()>& checkCancelled);

// Adds "dummy.ahx", "dummy.adx" and "dummy.pmf" to the image's folder "PSP_GAME/USRDIR/sound",
// or takes the file of that name when the folder already has one (an earlier output as input).
DummyEntries addDummyEntries(Iso& image);

// A file name from the user's image that is safe to join to a host or archive path: not
// empty, not "." or "..", and without "/" or "\\".
bool isPlainFileName(const std::string& name);

class ContentRules {
public:
    struct Inputs {
        FS_Entry* archive = nullptr;
        std::string programDirectory;
        Iso* target = nullptr;
        const SourceMap* origins = nullptr;
        StreamPtr executable;
        const Translate* translate = nullptr;
        Assembler* assembler = nullptr;
        DummyEntries dummies;
        bool ripVoices = false;
        bool ripMusic = false;
        bool ripSoundEffects = false;
        bool ripMovies = false;
        std::string acro;
        IProgress* progress = nullptr;
        std::function<void()> checkCancelled;
    };

    explicit ContentRules(Inputs inputs);

    // The image's content provider: fills `content` for the file `entry`.
    void operator()(Entry& entry, ContentRecord& content);

    std::int64_t current = 0;
    std::int64_t total = 0;

private:
    FS_EntryPtr sourceOf(const Entry& entry) const;
    FS_EntryPtr archiveChild(const std::string& folder, const std::function<bool(const std::string&)>& match);
    void setStream(ContentRecord& content, StreamPtr stream);
    StreamPtr rebuildTopicFile(const Entry& entry);
    StreamPtr assembleScript(const Entry& entry);
    // The file that carries the extent `entry` shares with other files on the user's image, when
    // `entry` is the user's file unchanged; null when it shares with none, or carries it itself.
    Entry* sharedExtentCarrier(Entry& entry, const FS_Entry& source);

    // The files of the new image whose sources share one extent on the user's image, longest
    // first (in creation order among equals), and the first of them that came out as the user's
    // file unchanged: it carries the bytes, and the shorter unchanged ones link to its start.
    struct SharedExtent {
        std::vector<Entry*> members;
        Entry* carrier = nullptr;
        bool searched = false;
    };
    std::unordered_map<std::uint32_t, SharedExtent> sharedExtents_;
    bool sharedExtentsFound_ = false;

    Inputs in_;
};

}  // namespace quill
