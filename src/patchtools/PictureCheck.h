// quill check on what a patch holds beside its texts: the translated pictures of a language
// (images/<acro>/), which the build puts into the image by their exact names and as they are,
// and the files and folders that no build reads although a translator meant them to be read
// (a misspelt folder, a picture outside a language's folder).
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "CheckReporter.h"
#include "sfs/FS_Entry.h"

namespace quill {

class Iso;

// What a build needs to know of a GIM: its size and pixel format.
struct GimShape {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
    int format = 0;        // the GIM's pixel format number
    int paletteCount = 0;  // 0 without a palette

    bool operator==(const GimShape&) const = default;
    // "64x32, 32 bits per pixel" or "32x16, 4 bits per pixel with 16 colours".
    std::string describe() const;
};

// The pictures that a translated one replaces, by name: the game's own, from the player's disc
// image, or else the English pictures of the patch (images/en/), which were made from them.
class ReferencePictures {
public:
    // The English pictures of `patch`.
    explicit ReferencePictures(FS_Entry& patch);
    // The pictures of the disc image at `discPath` (every ".gim" file of the image).
    explicit ReferencePictures(const std::string& discPath);
    ~ReferencePictures();

    // Whether the names are those of the game's disc (else the patch's English pictures).
    bool fromDisc() const { return disc_ != nullptr; }
    // Whether the disc has a file of this name (letter case aside), as update/ files are
    // matched; always true without the disc.
    bool gameHasFile(const std::string& name) const;
    // The picture of exactly this name, or null.
    FS_EntryPtr find(const std::string& name) const;
    // The name of a picture that differs from `name` only in letter case, or empty.
    std::string sameButCase(const std::string& name) const;
    // How the messages name the picture of this name ("the game's picture", "images/en/x.gim").
    std::string describe(const std::string& name) const;

private:
    std::unique_ptr<Iso> disc_;
    std::map<std::string, FS_EntryPtr> pictures_;
    std::set<std::string> fileNames_;  // every file name of the disc, in lower case
};

// The shape of the GIM in `bytes`; fails with the reader's message when it is no GIM.
GimShape gimShape(const Bytes& bytes);

// Checks the pictures of images/<acro>/ against `reference` and against what update/ replaces.
void checkPictures(FS_Entry& patch, const std::string& acro, const ReferencePictures& reference, CheckReporter& report);

// Reports the files of update/ that replace nothing, being named as no file of the disc of
// `reference` (nothing without the disc).
void checkUpdateFiles(FS_Entry& patch, const ReferencePictures& reference, CheckReporter& report);

// Reports the files and folders of `patch` that no build reads although they look meant to be
// read: top-level names that are not a patch's, pictures outside a language folder, and
// folders of images/ that no language (`acros`, those the catalogues name) has.
void checkPatchFiles(FS_Entry& patch, const std::vector<std::string>& acros, CheckReporter& report);

}  // namespace quill
