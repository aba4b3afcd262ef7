// A whole ISO 9660 disc image with 2048-byte sectors, as a tree of entries.
//
// Reading: the image stream is unwrapped first (CSO, ZSO and DAX files through their block
// readers, a container whose first bytes are "CVMH" from byte 6144 on, in any nesting; see
// DiscContainers.h), the primary volume descriptor at sector 16 is read, and the whole tree is
// built from the directory records at once. Names stay exactly as stored (with their ";1"
// where the disc has one); each file is then read as a window onto the image, never copied.
//
// Writing: a new image is built entry by entry, its files' data asked from the content
// provider on first demand, laid out, and written in one pass from front to back (a compressor
// may take the sectors as they come, see CsoTeeStream):
//
//   sectors 0-13  zero                    16  primary volume descriptor
//   sectors 14-15 spaces                  17  set terminator
//   18 ...        four path tables of n sectors each (L, L, M, M)
//   18 + 4n ...   the root directory, the other directories breadth-first, then every
//                 unlinked file in creation order, each extent a whole number of sectors.
//
// Linked files have no extent of their own: their records carry the extent of the file they
// are linked to.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Entry.h"
#include "VolumeDescriptor.h"

namespace quill {

class Iso : public FS_Entry {
public:
    using ContentProvider = std::function<void(Entry& entry, ContentRecord& content)>;
    using WriteProgress = std::function<void(Entry& entry, std::uint64_t index, std::uint64_t count)>;

    // A new, empty image.
    Iso();
    // Opens a host file (ISO, CSO, ZSO, DAX or CVMH container) read-only through an 8192-byte
    // buffer. A file that is none of them is refused with its name.
    explicit Iso(const std::string& host_path);
    // Reads the image in `s`, unwrapping containers first.
    explicit Iso(StreamPtr s);
    ~Iso() override;

    // Follows the containers of DiscContainers.h from the stream's current position down to
    // the plain image they hold.
    static StreamPtr unwrap(StreamPtr s);
    // The image has a primary volume descriptor at sector 16.
    static bool holds_volume_descriptor(Stream& image);

    std::vector<FS_EntryPtr> children() override;
    FS_EntryPtr get(const std::string& path) override;

    virtual std::vector<Entry*> folders();
    virtual void write_data(const StreamPtr& out);
    virtual void write_system_area(Stream& out);
    virtual void layout();
    virtual std::uint64_t path_table_size();
    virtual void write_path_table(Stream& out, int type);
    virtual void write_descriptors(Stream& out);
    virtual void read_umd_data();
    // Writes the whole image to a seekable stream, every byte once, in order from the first
    // to the last (unwritten gaps included).
    virtual void write(const StreamPtr& out);
    // `path` names the file in messages.
    virtual StreamPtr open_extent(OpenMode mode, bool unbounded, const DirectoryRecord& record,
                                  const std::string& path);
    // Reads `dir` and every directory below it from the image (see IsoReader); a read image
    // has done so for its root.
    virtual void read_dir(Entry& dir);

    // Fills a file's content record on first demand.
    ContentProvider content_provider;
    // Told about every entry as it is written.
    WriteProgress write_progress;
    // Told between the blocks of a file as they are written, so that a display of a large
    // file's progress in bytes (data_bytes_written) moves within it.
    std::function<void()> write_bytes_progress;
    // Told the size of the image in bytes once it is laid out, before the descriptors and the
    // data are written.
    std::function<void(std::uint64_t image_size)> laid_out;
    // Asked before each entry and between blocks of a file; when it answers true the write
    // stops with "Cancelled". Unset: never cancelled.
    std::function<bool()> cancelled;
    // Records carry the CD-XA system-use area.
    bool xa = true;
    std::string system_id = "PSP GAME";
    std::string volume_id;
    std::string volume_set_id;
    std::string publisher_id;
    std::string preparer_id;
    std::string application_id = "PSP GAME";
    std::string copyright_file;
    std::string abstract_file;
    std::string bibliographic_file;
    // Up to 32 bytes from the start of UMD_DATA.BIN, written into the application-use area.
    std::string umd_data;

    Entry& root() const { return *root_; }
    const EntryPtr& root_ptr() const { return root_; }
    Entry* last_entry() const { return last_entry_; }
    std::uint64_t data_start() const { return data_start_; }
    const VolumeDescriptor& pvd() const { return pvd_; }
    const std::vector<EntryPtr>& entries() const { return entries_; }
    const std::vector<EntryPtr>& folder_entries() const { return folder_entries_; }
    const std::vector<EntryPtr>& file_entries() const { return file_entries_; }
    const StreamPtr& source() const { return source_; }
    // Bytes of the directory and file area once laid out, and how many of them are written so
    // far: a display of the write's progress in bytes (a rate, the time left) reads them from
    // write_progress.
    std::uint64_t data_bytes() const { return laid_out_bytes_; }
    std::uint64_t data_bytes_written() const { return written_bytes_ + entry_bytes_written_; }
    // Bytes of the whole image once laid out.
    std::uint64_t image_size() const;

private:
    friend class Entry;

    // Reads the tree of an image whose containers are unwrapped.
    void read_image(StreamPtr image);
    void check_cancelled() const;
    // An entry has written `count` more bytes of its data.
    void wrote_entry_bytes(std::uint64_t count);

    EntryPtr root_;
    Entry* last_entry_ = nullptr;
    std::uint64_t data_start_ = 16;
    VolumeDescriptor pvd_;
    std::vector<EntryPtr> entries_;
    std::vector<EntryPtr> folder_entries_;
    std::vector<EntryPtr> file_entries_;
    StreamPtr source_;
    // Bytes of the directory and file area after layout.
    std::uint64_t laid_out_bytes_ = 0;
    std::uint64_t written_bytes_ = 0;
    std::uint64_t entry_bytes_written_ = 0;
};

}  // namespace quill
