#include "Entry.h"

#include <algorithm>
#include <cstring>

#include <fmt/printf.h>

#include "FileReadAhead.h"
#include "Iso.h"
#include "IsoBytes.h"
#include "PathTableRecord.h"
#include "base/Error.h"
#include "platform/Diagnostics.h"
#include "sstring/sstring.h"
#include "stream/MemoryStream.h"

namespace quill {

namespace {

// A link chain this deep is a loop: real images link a file to one unlinked file.
constexpr int kMaxLinkDepth = 16;

// Name length of a record of the given kind.
std::size_t recordNameLength(const std::string& name, int kind)
{
    return kind != Entry::Own ? 1 : name.size();
}

// A record of length s placed at p moves to the next sector when it would reach the end of
// the current one, even when it would end on the sector's last byte.
bool crossesSector(std::uint64_t p, std::uint64_t s)
{
    return p / kSectorSize != (p + s) / kSectorSize;
}

}  // namespace

Entry::Entry(bool is_folder, const DirectoryRecord& record) : record_(record), is_folder_(is_folder) {}

EntryPtr Entry::make(const std::string& name, Iso& iso)
{
    EntryPtr entry(new Entry(false, DirectoryRecord{}));
    entry->register_entry(name, iso);
    return entry;
}

EntryPtr Entry::make_read(const std::string& name, Iso& iso, const DirectoryRecord& record, bool is_folder)
{
    EntryPtr entry(new Entry(is_folder, record));
    entry->register_entry(name, iso);
    return entry;
}

void Entry::register_entry(const std::string& name, Iso& iso)
{
    name_ = name;
    iso_ = &iso;
    EntryPtr self = std::static_pointer_cast<Entry>(shared_from_this());
    if (Entry* last = iso.last_entry_) {
        last->next_ = this;
        prev_ = last;
        index_ = last->index_ + 1;
    } else {
        index_ = 1;
    }
    iso.last_entry_ = this;
    iso.entries_.push_back(self);
    (is_folder_ ? iso.folder_entries_ : iso.file_entries_).push_back(self);
}

std::vector<FS_EntryPtr> Entry::children()
{
    return {children_.begin(), children_.end()};
}

void Entry::each_child(const std::function<void(const FS_EntryPtr&)>& visit)
{
    for (const EntryPtr& c : children_) visit(c);
}

FS_EntryPtr Entry::find_child(const std::string& name)
{
    for (const EntryPtr& c : children_)
        if (c->name() == name) return c;
    return nullptr;
}

StreamPtr Entry::open(OpenMode mode, bool unbounded)
{
    return iso_->open_extent(mode, unbounded, record_, path());
}

void Entry::add_child(const FS_EntryPtr& child)
{
    auto entry = std::dynamic_pointer_cast<Entry>(child);
    if (!entry || entry->iso_ != iso_) fail("add_child: not an entry of this image");
    if (entry->parent() != nullptr) fail(fmt::sprintf("add_child: '%s' is attached already", entry->path()));
    entry->set_parent(this);
    children_.push_back(entry);
    (entry->is_folder_ ? subfolders_ : files_).push_back(entry);
}

Entry& Entry::parent_or_self_entry()
{
    return parent_ ? static_cast<Entry&>(*parent_) : *this;
}

bool Entry::is_root() const
{
    return iso_->root_.get() == this;
}

ContentRecord Entry::content()
{
    if (!is_folder_ && !content_resolved_ && iso_->content_provider) {
        // Marked first, so that a provider that asks for this entry's content again gets the
        // record as it stands instead of calling itself without end.
        content_resolved_ = true;
        try {
            iso_->content_provider(*this, content_);
        } catch (...) {
            content_resolved_ = false;
            throw;
        }
    }
    return content_;
}

std::size_t Entry::dr_size(int kind)
{
    std::size_t n = recordNameLength(name_, kind);
    std::size_t size = DirectoryRecord::kSize + n;
    if (iso_->xa) size += (n % 2 == 0 ? 1 : 0) + ISO9660_XA::kSize;
    // The record length is one byte; a longer name would wrap it and corrupt the directory.
    if (size > 255) fail(fmt::sprintf("Name too long for a directory record: '%s'", path()));
    return size;
}

std::uint64_t Entry::pack_records(const std::function<void(Entry& entry, int kind, std::uint64_t at)>& place)
{
    std::uint64_t p = 0;
    auto next = [&p, &place](Entry& entry, int kind) {
        std::uint64_t s = entry.dr_size(kind);
        if (crossesSector(p, s)) p = roundUpToSector(p);
        if (place) place(entry, kind, p);
        p += s;
    };
    next(*this, Self);
    next(parent_or_self_entry(), Parent);
    for (const EntryPtr& c : children_) next(*c, Own);
    return p;
}

std::uint64_t Entry::packed_size()
{
    return pack_records(nullptr);
}

std::uint64_t Entry::data_size(int depth)
{
    if (depth >= kMaxLinkDepth) fail("Detected loop at starts_at. linked");
    if (is_folder_) return roundUpToSector(packed_size());
    ContentRecord c = content();
    if (c.linked && c.linked_prefix) return c.length;
    if (c.linked) return c.linked->data_size(depth + 1);
    return c.length;
}

std::uint64_t Entry::allocated_size()
{
    return roundUpToSector(data_size(0));
}

std::uint64_t Entry::starts_at(int)
{
    if (offset_ == kNoOffset) fail(fmt::sprintf("starts_at: '%s' has no place in the image", path()));
    return iso_->data_start_ * kSectorSize + offset_;
}

std::uint64_t Entry::lba()
{
    std::uint64_t at = starts_at(0);
    if (at % kSectorSize != 0) fail(fmt::sprintf("lba: '%s' does not start on a sector", path()));
    return at / kSectorSize;
}

std::uint64_t Entry::ends_at()
{
    return starts_at(0) + allocated_size();
}

void Entry::build_dr(int kind)
{
    record_.length = std::uint8_t(dr_size(kind));
    record_.ext_attr_length = 0;
    record_.name_length = std::uint8_t(recordNameLength(name_, kind));
    std::uint64_t sector = lba();
    std::uint64_t length = data_size(0);
    // Both fields are 32 bits wide; a larger value would be cut and the record would point at
    // the wrong bytes.
    if (sector > 0xFFFFFFFFu) fail(fmt::sprintf("Image too large for ISO 9660 at '%s'", path()));
    if (length > 0xFFFFFFFFu) fail(fmt::sprintf("File too large for ISO 9660: '%s'", path()));
    record_.extent = std::uint32_t(sector);
    record_.data_length = std::uint32_t(length);
    record_.date = encodeRecordDate(content().date);
    record_.volume_sequence = 1;
    record_.flags = (is_folder_ || is_root() || kind != Own) ? DirectoryRecord::Directory : 0;
}

void Entry::write_dr(int kind, Stream& out)
{
    if (kind != Own && kind != Self && kind != Parent) fail(fmt::sprintf("write_dr: invalid kind %d", kind));
    std::uint64_t start = out.position();
    build_dr(kind);
    std::size_t n = record_.name_length;
    Bytes raw(DirectoryRecord::kSize + n + 1 + ISO9660_XA::kSize, 0);
    record_.encode(raw.data());
    std::size_t used = DirectoryRecord::kSize;
    if (kind == Own)
        std::memcpy(raw.data() + used, name_.data(), n);
    else
        raw[used] = kind == Self ? 0 : 1;
    used += n;
    if (iso_->xa) {
        xa_area_.signature[0] = 'X';
        xa_area_.signature[1] = 'A';
        xa_area_.attributes = is_folder_ ? ISO9660_XA::Directory : ISO9660_XA::File;
        if (n % 2 == 0) raw[used++] = 0;
        xa_area_.encode(raw.data() + used);
        used += ISO9660_XA::kSize;
    }
    out.write(ByteSpan(raw.data(), used));
    std::uint64_t written = out.position() - start;
    if (written != dr_size(kind)) fail(fmt::sprintf("write_dr: %s (%d) <- (%d)", path(), dr_size(kind), written));
}

std::size_t Entry::path_record_size()
{
    return is_root() ? 9 : 8 + name_.size();
}

void Entry::write_path_record(Stream& out, int type)
{
    PathTableRecord r;
    r.name = is_root() ? std::string(1, '\0') : name_;
    if (r.name.size() > 255) fail(fmt::sprintf("Name too long for a path table: '%s'", path()));
    std::uint64_t sector = lba();
    if (sector > 0xFFFFFFFFu) fail(fmt::sprintf("Image too large for ISO 9660 at '%s'", path()));
    r.extent = std::uint32_t(sector);
    r.parent_number = std::uint16_t(parent_or_self_entry().dir_number_);
    out.write(r.encode(type == 0 ? PathTableRecord::L : PathTableRecord::M));
}

void Entry::write_data(Stream& out)
{
    if (is_folder_)
        write_folder(out);
    else
        write_file(out);
}

void Entry::write_folder(Stream& out)
{
    // The extent is built in memory and written at once: a directory is a few sectors, and
    // one write per record would cost a system call each.
    MemoryStream buffer;
    pack_records([&buffer](Entry& entry, int kind, std::uint64_t at) {
        // The gap before a record that moved to the next sector stays zero.
        if (at > buffer.position()) buffer.write(Bytes(std::size_t(at - buffer.position()), 0));
        entry.write_dr(kind, buffer);
    });
    std::uint64_t expected = data_size(0);
    if (buffer.size() > expected)
        fail(fmt::sprintf("entry exceeded its expected size %d <- %d (%s)", expected, buffer.size(), path()));
    buffer.data().resize(std::size_t(allocated_size()), 0);
    out.write(buffer.data());
}

void Entry::write_file(Stream& out)
{
    ContentRecord c = content();
    // A file without a stream reads nothing, so it needs no reading thread either.
    if (!c.data) return write_file(out, [] { return ByteSpan(); });
    FileReadAhead ahead({c.data});
    write_file(out, [&ahead] { return ahead.next(0); });
}

void Entry::write_file(Stream& out, const std::function<ByteSpan()>& next)
{
    ContentRecord c = content();
    std::uint64_t expected = data_size(0);
    std::uint64_t count = 0;
    if (c.data) {
        for (;;) {
            iso_->check_cancelled();
            const ByteSpan piece = next();
            if (piece.empty()) break;
            // Checked before writing: a stream longer than declared would otherwise overwrite
            // the extents that follow this one.
            if (count + piece.size() > expected)
                fail(fmt::sprintf("entry exceeded its expected size %d <- %d (%s)", expected, count + piece.size(),
                                  path()));
            out.write(piece);
            count += piece.size();
            iso_->wrote_entry_bytes(piece.size());
        }
        diagnostic(fmt::sprintf("data (%s) : %d", shownText(name_), count));
        // A stream that ends early would leave zeros where the record promises data.
        if (count < expected)
            fail(
                fmt::sprintf("'%s' ended after %d of its %d bytes: what it is read from is shorter than its record "
                             "says",
                             path(), count, expected));
    } else {
        diagnostic(fmt::sprintf("no data (%s)", shownText(name_)));
    }
    std::uint64_t allocated = allocated_size();
    if (count < allocated) {
        Bytes zeros(std::size_t(allocated - count), 0);
        out.write(zeros);
    }
}

}  // namespace quill
