// One file or directory of a disc image: an entry read from an image (its record as stored,
// its content a window onto the image), or an entry of a new image that the writer lays out,
// fills through the image's content provider and writes (record packing, directory records,
// path-table records and extents). Entries belong to their image: the image must outlive
// every use of them.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ContentRecord.h"
#include "DirectoryRecord.h"
#include "ISO9660_XA.h"
#include "sfs/FS_Entry.h"

namespace quill {

class Iso;
class Entry;
using EntryPtr = std::shared_ptr<Entry>;

class Entry : public FS_Entry {
public:
    // Record kinds: the entry's own record under its name, its "." record, its ".." record.
    enum Kind { Own = 0, Self = 1, Parent = 2 };

    // A new file of `iso`, registered in its creation order.
    static EntryPtr make(const std::string& name, Iso& iso);
    // An entry for a record read from an image.
    static EntryPtr make_read(const std::string& name, Iso& iso, const DirectoryRecord& record, bool is_folder);

    std::vector<FS_EntryPtr> children() override;
    void each_child(const std::function<void(const FS_EntryPtr&)>& visit) override;
    FS_EntryPtr find_child(const std::string& name) override;
    bool is_file() const override { return !is_folder_; }
    bool is_dir() const override { return is_folder_; }
    // The data length of the record (little-endian half), without opening anything.
    std::uint64_t size() override { return record_.data_length; }
    StreamPtr open(OpenMode mode = OpenMode::Read, bool unbounded = false) override;
    // Attaches an entry of the same image that has no parent yet.
    void add_child(const FS_EntryPtr& child) override;

    virtual void register_entry(const std::string& name, Iso& iso);
    // The bytes the entry's record declares; `depth` counts the links followed so far.
    virtual std::uint64_t data_size(int depth);
    virtual std::uint64_t allocated_size();
    // Writes the extent to `out`, a window that starts at the extent.
    virtual void write_data(Stream& out);
    // The content record, asking the image's content provider the first time (files only).
    virtual ContentRecord content();
    virtual std::uint64_t starts_at(int depth);
    virtual std::uint64_t lba();
    virtual std::uint64_t ends_at();
    virtual void build_dr(int kind);
    virtual std::size_t dr_size(int kind);
    virtual void write_dr(int kind, Stream& out);
    virtual std::size_t path_record_size();
    virtual void write_path_record(Stream& out, int type);
    virtual bool is_root() const;

    const DirectoryRecord& record() const { return record_; }
    const ISO9660_XA& xa_area() const { return xa_area_; }
    bool is_folder() const { return is_folder_; }
    Iso& iso() const { return *iso_; }
    Entry* prev() const { return prev_; }
    Entry* next() const { return next_; }
    const std::vector<EntryPtr>& child_entries() const { return children_; }
    const std::vector<EntryPtr>& subfolders() const { return subfolders_; }
    const std::vector<EntryPtr>& files() const { return files_; }
    std::uint64_t index() const { return index_; }
    std::uint64_t dir_number() const { return dir_number_; }
    bool content_resolved() const { return content_resolved_; }
    std::uint64_t offset() const { return offset_; }

    static constexpr std::uint64_t kNoOffset = ~std::uint64_t(0);

protected:
    Entry(bool is_folder, const DirectoryRecord& record);

    // The parent entry, or this entry at a root.
    Entry& parent_or_self_entry();
    // Places this folder's directory records in order: its "." record, its ".." record (the
    // parent's, or its own at the root) and one record per child. A record that would reach
    // the end of a sector, even ending on its last byte, moves to the start of the next one.
    // `place` (may be empty) is told each record's entry, kind and offset in the extent, in
    // order; the result is the offset after the last record, the extent's size before rounding.
    std::uint64_t pack_records(const std::function<void(Entry& entry, int kind, std::uint64_t at)>& place);
    std::uint64_t packed_size();
    void write_folder(Stream& out);
    void write_file(Stream& out);
    // Writes the file's extent from its stream's bytes, which `next` gives piece by piece from
    // the stream's start (see FileReadAhead), an empty piece at its end.
    void write_file(Stream& out, const std::function<ByteSpan()>& next);

private:
    friend class Iso;

    DirectoryRecord record_;
    ISO9660_XA xa_area_;
    bool is_folder_ = false;
    Iso* iso_ = nullptr;
    Entry* prev_ = nullptr;
    Entry* next_ = nullptr;
    std::vector<EntryPtr> children_;
    std::vector<EntryPtr> subfolders_;
    std::vector<EntryPtr> files_;
    std::uint64_t index_ = 0;
    std::uint64_t dir_number_ = 0;
    bool content_resolved_ = false;
    ContentRecord content_;
    std::uint64_t offset_ = kNoOffset;
};

}  // namespace quill
