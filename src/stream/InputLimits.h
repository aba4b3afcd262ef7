// The largest inputs quill agrees to read, one kind per line. A small crafted file can claim
// gigabytes (a deflate entry that inflates a thousandfold, a picture header that asks for a
// billion pixels, a sparse file in a patch folder), and quill holds every such input whole in
// memory while it works on it. Each reader checks its input against its limit before the
// allocation the input would size, and refuses it with a sentence that names the file, its size
// and the limit (see checkInputSize).
//
// Each limit leaves a wide margin, ten times at least, above the largest input of its kind that
// the real game and its translation have, and all of them together keep a run well under 1 GiB
// of memory: at most a handful of inputs are held at once, and no reader keeps more than a few
// times its input.
#pragma once

#include <cstdint>
#include <string>

namespace quill {

// One kind of input: its largest size in bytes, and how a message names the kind ("a PO file").
struct InputLimit {
    std::uint64_t bytes;
    const char* kind;
};

namespace limits {

inline constexpr std::uint64_t kMiB = 1024 * 1024;

// Any file or entry read whole that no kind below covers: the pictures, replacement files and
// dummy media of a patch, a game file taken off the disc. The largest entries of the shipped
// archive are pictures of a few hundred KiB; replacement files are small game files, and even a
// movie of the disc (about 19 MiB) would fit.
inline constexpr InputLimit kEntry{64 * kMiB, "one file"};

// One archive's entries stay decoded in memory for as long as it is open (a ZIP decodes each
// entry once, on its first open): all of them together. The shipped archive holds a few MiB.
inline constexpr InputLimit kArchiveDecoded{256 * kMiB, "the entries of one archive together"};

// The game's executable: the PSP gives a game 24 MiB of user memory (52 MiB on the later
// models), so no real executable comes near this; the game's is a few MiB.
inline constexpr InputLimit kExecutable{64 * kMiB, "an executable"};

// A translation's PO file: the game has about 16,500 texts, a PO file of some 3 MiB. The
// gettext library keeps up to 30 times the file's size while it parses one of tiny entries
// (940 MiB for 32 MiB), so the margin here is narrower than the others'.
inline constexpr InputLimit kPo{16 * kMiB, "a PO file"};

// A compiled translation table (texts/<acro>.bin): the same 16,500 texts without the PO file's
// comments and quoting, about 2 MiB; every record of it becomes a map entry of its own.
inline constexpr InputLimit kTable{16 * kMiB, "a translation table"};

// Texts in one table, PO file or compiled: the game has about 16,500. Every text costs a few
// hundred bytes of maps and strings beside its own, which a file of tiny records would multiply
// past the byte limits' reach.
inline constexpr std::uint64_t kTableTexts = 200000;

// An interface catalogue: the shipped ones have a few KiB of lines.
inline constexpr InputLimit kCatalogue{1 * kMiB, "a catalogue"};

// A game-script source: the game's scripts are at most a few tens of KiB each.
inline constexpr InputLimit kScript{4 * kMiB, "a script source"};

// A patch script (exe/pre.txt, exe/langs/<acro>.txt, exe/post.txt): a few KiB each.
inline constexpr InputLimit kPatchScript{4 * kMiB, "a patch script"};

// A picture file given to the picture commands: a 4096 x 4096 picture of 32-bit pixels stored
// plain (the largest the pixel limit below allows) with room to spare.
inline constexpr InputLimit kPictureFile{128 * kMiB, "a picture file"};

// Pictures, whatever their format. The PSP's graphics draw textures of at most 512 x 512 pixels
// on a screen of 480 x 272, and the game's pictures are of those sizes; translators may work on
// larger sheets. A side above kPictureSide or more pixels than kPicturePixels is refused before
// any pixel buffer is made: 2^24 pixels are 64 MiB as RGBA, and a reader keeps at most a few
// such buffers (the decoded rows, the picture, a converted copy).
inline constexpr std::uint64_t kPictureSide = 16384;
inline constexpr std::uint64_t kPicturePixels = std::uint64_t(1) << 24;

// Files and folders of one disc image. A game disc holds a few thousand (the full-size sample,
// in the proportions of the real disc, about 2,960). Every entry costs about a kilobyte while
// an image is translated (some 380 bytes for the entry read, the rest for its copy in the new
// image and its content), so the limit keeps a run of many tiny files near 200 MiB.
inline constexpr std::uint64_t kImageEntries = 200000;

// An output this many times larger than its input is refused. Translating a disc adds a few MiB
// of texts and pictures to a disc of 1 to 2 GB, and a CSO file decompresses to at most about
// twice its size for a real game (audio and movies hardly compress); a small file that claims a
// huge image (records that share one extent with lengths a byte apart) would otherwise fill the
// disk unnoticed.
inline constexpr std::uint64_t kOutputFactor = 16;
// Outputs up to this size are never refused, whatever their input: small test images and
// patches gain relatively more.
inline constexpr std::uint64_t kOutputFree = 64 * kMiB;

}  // namespace limits

// Fails with "'<name>' is <size> bytes, more than the <limit> bytes quill reads of <kind>" when
// `size` is above the limit.
void checkInputSize(const std::string& name, std::uint64_t size, const InputLimit& limit);

// Fails with "'<name>' (<input> bytes) would become an image of <output> bytes, more than 16
// times its size: its files claim more than it holds" when the output is above both
// limits::kOutputFree and limits::kOutputFactor times the input.
void checkOutputSize(const std::string& name, std::uint64_t inputSize, std::uint64_t outputSize);

// Fails with "The <format> picture is <width>x<height> pixels, more than quill reads of a picture
// (<side> a side, <pixels> in all)" when either side or the area is above the picture limits (a
// picture of no pixels passes).
// The readers know no file name; the picture commands read one file each, and the patch check
// names the file it was reading.
void checkPictureSize(const char* format, std::uint64_t width, std::uint64_t height);

}  // namespace quill
