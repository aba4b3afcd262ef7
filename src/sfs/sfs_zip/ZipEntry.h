// One entry of a ZIP archive read by ZipArchive: a file with its local header and a window onto
// its compressed data, or a folder made on the way to a deeper name. An entry is decompressed
// once, on its first open, and then served from memory through independent windows.
//
// Local file header after its 4-byte signature (all little-endian):
//   0 u16 version needed          2 u16 flags (bit 0 encrypted, bit 1 LZMA end marker,
//   4 u16 method (0, 8, 14)             bit 3 data descriptor, bit 6 strong encryption)
//   6 u16 DOS time                8 u16 DOS date
//  10 u32 CRC-32 (not verified)  14 u32 compressed size      18 u32 uncompressed size
//  22 u16 name length            24 u16 extra field length
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "sfs/FS_Entry.h"
#include "stream/MemoryStream.h"

namespace quill {

class ZipEntry;
using ZipEntryPtr = std::shared_ptr<ZipEntry>;

inline constexpr std::size_t kZipLocalHeaderSize = 26;

enum ZipFlag : std::uint16_t {
    kZipEncrypted = 1 << 0,
    kZipLzmaEndMarker = 1 << 1,
    kZipDataDescriptor = 1 << 3,
    kZipStrongEncryption = 1 << 6,
};

enum ZipMethod : std::uint16_t { kZipStored = 0, kZipDeflated = 8, kZipLzma = 14 };

// What the entries of one archive share. Decoding reads the archive stream and fills the entry,
// and both threads of the program may open entries, hence the lock; the decoded bytes of every
// entry stay in memory while the archive is open, hence their sum, held to
// limits::kArchiveDecoded.
struct ZipShared {
    std::mutex lock;
    std::uint64_t decodedBytes = 0;
};

class ZipEntry : public FS_Entry {
public:
    ZipEntry(std::string name, FS_Entry* parent, std::shared_ptr<ZipShared> shared);
    ~ZipEntry() override;

    std::vector<FS_EntryPtr> children() override;
    // An entry that a reader of the archive puts beside its records (a patch's translation
    // table compiled from the PO file of a ZIP made by hand); listed after the records.
    void add_child(const FS_EntryPtr& child) override;
    TimeMs creation_time() const override { return time; }
    TimeMs access_time() const override { return time; }
    TimeMs modification_time() const override { return time; }
    // The decoded data, through a window of its own; both arguments are ignored.
    StreamPtr open(OpenMode mode = OpenMode::Read, bool unbounded = false) override;

    // The child stored under `name`, made empty when there is none.
    virtual ZipEntryPtr entry_for(const std::string& name);
    // The entry at a "/"-separated path below this one, making missing folders on the way.
    virtual ZipEntryPtr make_path(const std::string& path);

    // Fields of the local header, for listings.
    std::uint16_t flags() const { return le16(local_header.data() + 2); }
    std::uint16_t method() const { return le16(local_header.data() + 4); }
    std::uint32_t compressed_size() const { return le32(local_header.data() + 14); }
    std::uint32_t uncompressed_size() const { return le32(local_header.data() + 18); }
    // True for an entry that a file record of the archive describes (not a folder made on the
    // way, nor a folder record whose name ends with "/").
    bool has_data() const { return raw != nullptr && !directory_record; }

    std::array<std::uint8_t, kZipLocalHeaderSize> local_header{};
    StreamPtr raw;
    Bytes extra;
    std::map<std::string, ZipEntryPtr> named_children;
    std::vector<FS_EntryPtr> added_children;
    // The decoded bytes live in decoded_stream (a memory stream owns its array), made on the
    // first open.
    std::shared_ptr<MemoryStream> decoded_stream;
    TimeMs time = kInvalidTime;
    bool directory_record = false;

protected:
    std::shared_ptr<ZipShared> shared_;

private:
    void decode();
};

// DOS date and time fields, read as the machine's local time, in milliseconds since 1970 UTC;
// both fields 0 give the invalid time.
TimeMs dosTimeToMs(std::uint16_t dosDate, std::uint16_t dosTime);

}  // namespace quill
