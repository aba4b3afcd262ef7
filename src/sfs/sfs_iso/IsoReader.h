// One walk over the directory records of a disc image: from a directory, depth-first in record
// order, an entry is made and attached for every record, so that the image's entries list the
// tree in pre-order as stored. A directory record holds its length byte, the 33 fixed bytes of
// DirectoryRecord and its name, then a system-use area that is skipped; a zero length byte
// ends the records of a sector.
//
// A damaged or hostile disc can point a directory back at one being read, repeat one, nest
// without end or declare more directory bytes than the image holds. The walk keeps what it
// needs to refuse these (the directories being read, the extents read so far, the directory
// bytes read) for its own length only: a reader serves one walk and is then dropped, so
// nothing of one walk is left in the image to confuse the next.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "Entry.h"
#include "stream/Stream.h"

namespace quill {

class Iso;

class IsoReader {
public:
    // Reads the records of `source`, the image that `iso` was opened from.
    IsoReader(Iso& iso, Stream& source);

    // Reads `dir` and every directory below it, attaching the entries to their parents.
    // Messages name the directories by their path from `dir`, which is "/".
    void read_tree(Entry& dir);

private:
    void read_dir(Entry& dir);
    // Counts one more entry read; fails past limits::kImageEntries.
    void countEntry();

    Iso& iso_;
    Stream& source_;
    // The extents of the directories being read, outermost first, and their names.
    std::vector<std::uint32_t> reading_;
    std::vector<std::string> names_;
    // Every directory extent read so far, and the directory bytes read.
    std::unordered_set<std::uint32_t> dirs_read_;
    std::uint64_t dir_bytes_read_ = 0;
    std::uint64_t entries_ = 0;
};

}  // namespace quill
