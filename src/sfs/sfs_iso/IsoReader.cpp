#include "IsoReader.h"

#include <algorithm>

#include <fmt/printf.h>

#include "IsoBytes.h"
#include "base/Error.h"
#include "stream/InputLimits.h"

namespace quill {

namespace {

// ISO 9660 paths are at most 255 characters, so no real disc nests deeper than this.
constexpr std::size_t kMaxDirectoryDepth = 128;

std::string joinPath(const std::vector<std::string>& names)
{
    std::string path;
    for (std::size_t i = 1; i < names.size(); ++i) path += "/" + names[i];
    return path.empty() ? "/" : path;
}

}  // namespace

IsoReader::IsoReader(Iso& iso, Stream& source) : iso_(iso), source_(source) {}

void IsoReader::read_tree(Entry& dir)
{
    names_ = {""};
    read_dir(dir);
}

void IsoReader::read_dir(Entry& dir)
{
    const DirectoryRecord& r = dir.record();
    std::uint32_t extent = r.extent;
    std::string where = joinPath(names_);

    // Either a loop or endless nesting would recurse until the stack overflows.
    if (reading_.size() >= kMaxDirectoryDepth) fail(fmt::sprintf("Directories nested too deep at '%s'", where));
    if (std::find(reading_.begin(), reading_.end(), extent) != reading_.end())
        fail(fmt::sprintf("Directory loop at '%s'", where));
    if (!dirs_read_.insert(extent).second) fail(fmt::sprintf("Directory '%s' repeats a directory already read", where));

    const std::uint64_t base = std::uint64_t(extent) * kSectorSize;
    const std::uint64_t end = r.data_length;
    const std::uint64_t imageSize = source_.size();
    if (base + end > imageSize) fail(fmt::sprintf("Directory '%s' runs past the end of the image", where));
    // Directories of a real disc never overlap, so together they fit in the image; more
    // directory bytes than that would build entries without bound.
    dir_bytes_read_ += end;
    if (dir_bytes_read_ > imageSize) fail(fmt::sprintf("Directory '%s' overlaps other directories", where));

    reading_.push_back(extent);
    std::uint64_t pos = 0;
    std::uint8_t raw[DirectoryRecord::kSize];
    while (pos < end) {
        // The length byte alone first: a zero there ends the sector, and the sector may be
        // the image's last, with no room for a whole record after it.
        source_.seek(std::int64_t(base + pos));
        source_.readExact(MutableByteSpan(raw, 1));
        if (raw[0] == 0) {
            pos = (pos / kSectorSize + 1) * kSectorSize;
            continue;
        }
        // The record must hold its own fixed part and name and end inside its directory; a
        // shorter length would make the next record start inside this one.
        if (raw[0] < DirectoryRecord::kSize || pos + raw[0] > end)
            fail(fmt::sprintf("Invalid directory record in '%s' at byte %d", where, pos));
        source_.readExact(MutableByteSpan(raw + 1, DirectoryRecord::kSize - 1));
        DirectoryRecord rec = DirectoryRecord::decode(raw);
        if (rec.length < DirectoryRecord::kSize + rec.name_length)
            fail(fmt::sprintf("Invalid directory record in '%s' at byte %d", where, pos));
        std::string name(rec.name_length, '\0');
        source_.readExact(MutableByteSpan(reinterpret_cast<std::uint8_t*>(name.data()), name.size()));
        if (rec.is_directory()) {
            bool selfOrParent = name.empty() || name[0] == '\0' || name[0] == '\1';
            if (!selfOrParent) {
                countEntry();
                EntryPtr child = Entry::make_read(name, iso_, rec, true);
                names_.push_back(name);
                read_dir(*child);
                names_.pop_back();
                dir.add_child(child);
            }
        } else {
            countEntry();
            dir.add_child(Entry::make_read(name, iso_, rec, false));
        }
        pos += rec.length;
    }
    reading_.pop_back();
}

void IsoReader::countEntry()
{
    if (++entries_ > limits::kImageEntries)
        fail(fmt::sprintf("The image holds more than %d files and folders; a game disc holds a few thousand",
                          limits::kImageEntries));
}

}  // namespace quill
