// Writes a ZIP archive that ZipArchive (and any ZIP tool) reads: for each entry a local file
// header with the real sizes and CRC-32 (never a data descriptor, which the reader cannot
// use), its data stored or deflated, then the central directory and the end record.
//
// Local file header (little-endian): signature 50 4B 03 04, u16 version needed (20), u16 flags
// (bit 11: the name is UTF-8), u16 method (0 stored, 8 deflate), u16 DOS time, u16 DOS date,
// u32 CRC-32, u32 compressed size, u32 size, u16 name length, u16 extra length (0), name.
// No ZIP64: an entry or archive of 4 GiB or more, or more than 65535 entries, is refused.
#pragma once

#include <string>
#include <vector>

#include "base/Bytes.h"
#include "stream/Stream.h"

namespace quill {

class ZipWriter {
public:
    // Writes at the stream's current position; the stream belongs to the caller.
    explicit ZipWriter(Stream& out) : out_(out) {}
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    // A folder record ("path/"), for folders that must exist even when empty.
    void addFolder(const std::string& path, TimeMs time);
    // A file, deflated when that makes it smaller, else stored.
    void addFile(const std::string& path, ByteSpan data, TimeMs time);
    // The central directory and the end record; nothing can be added afterwards.
    void finish();

private:
    struct Central {
        std::string name;
        std::uint16_t method = 0;
        std::uint16_t dosTime = 0;
        std::uint16_t dosDate = 0;
        std::uint32_t crc = 0;
        std::uint32_t compressedSize = 0;
        std::uint32_t size = 0;
        std::uint32_t offset = 0;
        std::uint32_t mode = 0;
    };

    void add(Central entry, ByteSpan stored);
    void writeSharedFields(const Central& c);

    Stream& out_;
    std::vector<Central> written_;
    bool finished_ = false;
};

// A time as the DOS date and time fields hold it, in the machine's local time (how the reader
// reads them), to the even second; times before 1980 become 1980-01-01 00:00.
void msToDosTime(TimeMs time, std::uint16_t& dosDate, std::uint16_t& dosTime);

}  // namespace quill
