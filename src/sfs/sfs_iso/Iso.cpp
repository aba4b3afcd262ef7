#include "Iso.h"

#include <algorithm>
#include <cstring>

#include <fmt/printf.h>

#include "FileReadAhead.h"
#include "Folder.h"
#include "IsoBytes.h"
#include "IsoReader.h"
#include "SliceStreamNoClose.h"
#include "base/Error.h"
#include "platform/Diagnostics.h"
#include "sfs/sfs_block/DiscContainers.h"
#include "sstring/sstring.h"
#include "stream/FileStream.h"
#include "stream/MemoryStream.h"

namespace quill {

namespace {

constexpr std::uint64_t kPvdOffset = 16 * kSectorSize;
constexpr std::uint64_t kPathTableSector = 18;
// The largest directory number a 16-bit path-table parent field can hold.
constexpr std::size_t kMaxDirectories = 65535;

}  // namespace

Iso::Iso() : pvd_(VolumeDescriptor::make(VolumeDescriptor::Primary))
{
    root_ = Folder::make("", *this);
    root_->content_.date = timeOfWriting();
    root_->dir_number_ = 1;
}

Iso::Iso(const std::string& host_path)
{
    readingFile(host_path, [&] {
        StreamPtr file = std::make_shared<FileStream>(host_path, FileMode::Read, 8192);
        StreamPtr image = unwrap(file);
        // A file that is no container and no ISO image is named as the user knows it; inside a
        // container, the image itself is at fault.
        if (image == file && !holds_volume_descriptor(*image))
            fail(fmt::sprintf("'%s' is not an ISO, CSO, ZSO, DAX or CHD image", host_path));
        read_image(std::move(image));
    });
}

Iso::Iso(StreamPtr s)
{
    read_image(unwrap(std::move(s)));
}

Iso::~Iso() = default;

StreamPtr Iso::unwrap(StreamPtr s)
{
    return unwrapContainers(std::move(s));
}

bool Iso::holds_volume_descriptor(Stream& image)
{
    if (image.size() < kPvdOffset + VolumeDescriptor::kSize) return false;
    VolumeDescriptor pvd;
    image.seek(std::int64_t(kPvdOffset));
    image.readExact(MutableByteSpan(pvd.data(), VolumeDescriptor::kSize));
    return pvd.is_primary();
}

void Iso::read_image(StreamPtr image)
{
    source_ = std::move(image);
    // Anything else at sector 16 would be read as a root record pointing at random sectors.
    if (!holds_volume_descriptor(*source_)) fail("Not an ISO 9660 image (no primary volume descriptor at sector 16)");
    source_->seek(std::int64_t(kPvdOffset));
    source_->readExact(MutableByteSpan(pvd_.data(), VolumeDescriptor::kSize));
    root_ = Entry::make_read("", *this, pvd_.root_record(), true);
    read_dir(*root_);
}

std::vector<FS_EntryPtr> Iso::children()
{
    return root_->children();
}

FS_EntryPtr Iso::get(const std::string& path)
{
    return root_->get(path);
}

StreamPtr Iso::open_extent(OpenMode, bool unbounded, const DirectoryRecord& record, const std::string& path)
{
    if (!source_) fail("Not opened stream");
    std::uint64_t start = std::uint64_t(record.extent) * kSectorSize;
    std::uint64_t end = unbounded ? start : start + record.data_length;
    // A window past the image would read nothing, or fail deep inside a CSO block.
    if (end > source_->size())
        fail(fmt::sprintf("Extent of '%s' at sector %u (%u bytes) runs past the end of the image", path, record.extent,
                          record.data_length));
    if (unbounded) return std::make_shared<SliceStreamNoClose>(source_, start, std::nullopt);
    return std::make_shared<SliceStreamNoClose>(source_, start, end);
}

void Iso::read_dir(Entry& dir)
{
    if (!source_) fail("Not opened stream");
    IsoReader(*this, *source_).read_tree(dir);
}

std::vector<Entry*> Iso::folders()
{
    std::vector<Entry*> list{root_.get()};
    for (std::size_t i = 0; i < list.size(); ++i)
        for (const EntryPtr& f : list[i]->subfolders()) list.push_back(f.get());
    return list;
}

void Iso::check_cancelled() const
{
    if (cancelled && cancelled()) fail("Cancelled");
}

void Iso::wrote_entry_bytes(std::uint64_t count)
{
    entry_bytes_written_ += count;
    if (write_bytes_progress) write_bytes_progress();
}

void Iso::write_system_area(Stream& out)
{
    out.seek(0);
    Bytes area(16 * kSectorSize, 0);
    std::fill(area.begin() + 14 * kSectorSize, area.end(), ' ');
    out.write(area);
}

void Iso::layout()
{
    std::vector<Entry*> list = folders();
    if (list.size() > kMaxDirectories) fail("Too many directories for the path table");
    root_->offset_ = 0;
    std::uint64_t pos = root_->allocated_size();
    for (std::size_t i = 1; i < list.size(); ++i) {
        list[i]->offset_ = pos;
        list[i]->dir_number_ = i + 1;
        pos += list[i]->allocated_size();
    }
    for (const EntryPtr& e : file_entries_) {
        if (e->content().linked) continue;
        e->offset_ = pos;
        pos += e->allocated_size();
    }
    for (const EntryPtr& e : file_entries_) {
        Entry* linked = e->content().linked;
        if (!linked) continue;
        if (linked->content().linked) fail("linked file to another linked");
        if (e->content().linked_prefix && e->content().length > linked->data_size(0))
            fail(fmt::sprintf("'%s' is linked to the start of '%s' but is longer", e->path(), linked->path()));
        e->offset_ = linked->offset_;
    }
    laid_out_bytes_ = pos;
}

std::uint64_t Iso::path_table_size()
{
    std::uint64_t total = 0;
    for (Entry* f : folders()) {
        if (total % 2 == 1) total += 1;
        total += f->path_record_size();
    }
    return total;
}

void Iso::write_path_table(Stream& out, int type)
{
    const std::uint8_t zero = 0;
    for (Entry* f : folders()) {
        if (out.position() % 2 == 1) out.write(ByteSpan(&zero, 1));
        f->write_path_record(out, type);
    }
}

std::uint64_t Iso::image_size() const
{
    return data_start_ * kSectorSize + laid_out_bytes_;
}

void Iso::write_descriptors(Stream& out)
{
    const std::uint64_t tableSize = path_table_size();
    const std::uint64_t n = (tableSize + kSectorSize - 1) / kSectorSize;
    data_start_ = kPathTableSector + 4 * n;
    layout();
    if (laid_out) laid_out(image_size());

    using V = VolumeDescriptor;
    pvd_.set_text(V::SystemId, 32, system_id);
    pvd_.set_text(V::VolumeId, 32, volume_id);
    // The image ends with its furthest extent. That is the most recently created entry's when
    // it is an unlinked file, as in every build; measuring the layout also holds when the last
    // entry is a folder or a link, where the last entry's end would fall short of the image.
    std::uint64_t sectors = data_start_ + laid_out_bytes_ / kSectorSize;
    if (sectors > 0xFFFFFFFFu) fail("Image too large for ISO 9660");
    pvd_.set_both32(V::VolumeSpaceSize, std::uint32_t(sectors));
    pvd_.set_both16(V::VolumeSetSize, 1);
    pvd_.set_both16(V::VolumeSequenceNumber, 1);
    pvd_.set_both16(V::LogicalBlockSize, std::uint16_t(kSectorSize));
    pvd_.set_both32(V::PathTableSize, std::uint32_t(tableSize));
    pvd_.set_le32(V::LPathTable, std::uint32_t(kPathTableSector));
    pvd_.set_le32(V::OptionalLPathTable, std::uint32_t(kPathTableSector + n));
    pvd_.set_be32(V::MPathTable, std::uint32_t(kPathTableSector + 2 * n));
    pvd_.set_be32(V::OptionalMPathTable, std::uint32_t(kPathTableSector + 3 * n));
    pvd_.set_text(V::VolumeSetId, 128, volume_set_id);
    pvd_.set_text(V::PublisherId, 128, publisher_id);
    pvd_.set_text(V::PreparerId, 128, preparer_id);
    pvd_.set_text(V::ApplicationId, 128, application_id);
    pvd_.set_text(V::CopyrightFile, 37, copyright_file);
    pvd_.set_text(V::AbstractFile, 37, abstract_file);
    pvd_.set_text(V::BibliographicFile, 37, bibliographic_file);
    pvd_.set_date(V::CreationDate, encodeVolumeDate(timeOfWriting()));
    pvd_.set_date(V::ModificationDate, unsetVolumeDate());
    pvd_.set_date(V::ExpirationDate, unsetVolumeDate());
    pvd_.set_date(V::EffectiveDate, unsetVolumeDate());
    pvd_.set_byte(V::FileStructureVersion, 2);
    pvd_.set_text(V::ApplicationUse, 141, umd_data);
    pvd_.set_text(1024, 115, "CD-XA001");
    // The last 256 bytes of the application-use area: nothing reads them back.
    pvd_.set_text(1139, 256, "");

    root_->build_dr(Entry::Self);
    DirectoryRecord rootRecord = root_->record();
    rootRecord.length = 34;
    rootRecord.name_length = 1;
    rootRecord.encode(pvd_.data() + V::RootRecord);
    pvd_.set_byte(V::RootRecord + DirectoryRecord::kSize, 0);

    // In order: the volume descriptor, the set terminator, then the four path tables, each
    // padded with zeros to its n sectors.
    out.seek(std::int64_t(kPvdOffset));
    out.write(ByteSpan(pvd_.data(), VolumeDescriptor::kSize));
    VolumeDescriptor terminator = VolumeDescriptor::make(VolumeDescriptor::SetTerminator);
    out.write(ByteSpan(terminator.data(), VolumeDescriptor::kSize));
    for (int copy = 0; copy < 4; ++copy) {
        // Each table is built in memory (it starts on a sector, so the padding parity is the
        // same) and written at once.
        MemoryStream table;
        write_path_table(table, copy < 2 ? 0 : 1);
        table.data().resize(std::size_t(n * kSectorSize), 0);
        out.write(table.data());
    }
}

void Iso::read_umd_data()
{
    try {
        FS_EntryPtr found = root_->get("UMD_DATA.BIN");
        auto entry = std::dynamic_pointer_cast<Entry>(found);
        if (!entry) fail("Not an entry of this image");
        ContentRecord c = entry->content();
        if (!c.data) fail("Not opened stream");
        SliceStream window(c.data, 0, std::nullopt);
        Bytes head(32);
        window.readExact(head);
        umd_data.assign(head.begin(), head.end());
    } catch (const std::exception& e) {
        diagnostic(fmt::sprintf("no UMD_DATA.BIN (%s)", shownText(e.what())));
    }
}

void Iso::write_data(const StreamPtr& out)
{
    // In the order of the layout, so that the image is written front to back: the directories
    // (which come first) and then the files, in creation order as laid out. Linked files have
    // their target's place and write nothing.
    std::vector<Entry*> order;
    order.reserve(entries_.size());
    for (const EntryPtr& e : entries_) order.push_back(e.get());
    std::stable_sort(order.begin(), order.end(),
                     [](const Entry* a, const Entry* b) { return a->offset_ < b->offset_; });
    const std::uint64_t count = order.size();
    // The files' streams are read ahead in that order, one file after the other.
    constexpr std::size_t kNoFile = ~std::size_t(0);
    std::vector<StreamPtr> files;
    std::vector<std::size_t> fileOf(order.size(), kNoFile);
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (order[i]->is_folder()) continue;
        const ContentRecord c = order[i]->content();
        if (c.linked || !c.data) continue;
        fileOf[i] = files.size();
        files.push_back(c.data);
    }
    FileReadAhead ahead(std::move(files));
    written_bytes_ = 0;
    entry_bytes_written_ = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        check_cancelled();
        Entry& entry = *order[i];
        if (write_progress) write_progress(entry, i, count);
        if (entry.content().linked) continue;
        SliceStream window(out, entry.starts_at(0), std::nullopt);
        if (const std::size_t file = fileOf[std::size_t(i)]; file != kNoFile)
            entry.write_file(window, [&ahead, file] { return ahead.next(file); });
        else
            entry.write_data(window);
        entry_bytes_written_ = 0;
        written_bytes_ += entry.allocated_size();
    }
}

void Iso::write(const StreamPtr& out)
{
    write_system_area(*out);
    write_descriptors(*out);
    write_data(out);
}

}  // namespace quill
