#include "ZipArchive.h"

#include <fmt/printf.h>

#include "stream/Error.h"
#include "stream/SliceStream.h"

namespace quill {

namespace {

constexpr std::uint16_t kLocalFileHeader = 0x0403;
constexpr std::uint16_t kCentralDirectoryHeader = 0x0201;
constexpr std::uint16_t kEndOfCentralDirectory = 0x0605;

constexpr std::size_t kCentralHeaderSize = 42;
constexpr std::size_t kEndRecordSize = 18;
constexpr std::size_t kDataDescriptorSize = 12;

}  // namespace

ZipArchive::ZipArchive(StreamPtr stream)
    : ZipEntry("", nullptr, std::make_shared<ZipShared>()), archive_stream_(std::move(stream))
{
    scan();
}

void ZipArchive::scan()
{
    SliceStream in(archive_stream_, 0, std::nullopt);
    const std::uint64_t end = in.size();
    // Every length read from the archive is checked against what is left of it before it
    // sizes a read or a skip, so a lying header ends here instead of reading past the end.
    auto need = [&](std::uint64_t count) {
        if (end - in.position() < count) fail(fmt::sprintf("Truncated ZIP archive at offset %d", in.position()));
    };
    auto skip = [&](std::uint64_t count) {
        need(count);
        in.seek(std::int64_t(count), Origin::Current);
    };

    while (in.position() < end) {
        std::uint64_t recordStart = in.position();
        need(4);
        std::uint8_t signature[4];
        in.readExact(signature);
        if (signature[0] != 'P' || signature[1] != 'K')
            fail(fmt::sprintf("Not a ZIP record at offset %d", recordStart));
        std::uint16_t kind = le16(signature + 2);

        if (kind == kEndOfCentralDirectory) {
            need(kEndRecordSize);
            std::uint8_t record[kEndRecordSize];
            in.readExact(record);
            skip(le16(record + 16));  // the archive comment
        } else if (kind == kLocalFileHeader) {
            std::array<std::uint8_t, kZipLocalHeaderSize> header;
            need(header.size());
            in.readExact(header);
            std::uint16_t nameLength = le16(header.data() + 22);
            std::uint16_t extraLength = le16(header.data() + 24);
            need(nameLength);
            Bytes nameBytes = in.readBytes(nameLength);
            std::string name(nameBytes.begin(), nameBytes.end());
            need(extraLength);
            Bytes extra = in.readBytes(extraLength);

            std::uint64_t dataStart = in.position();
            std::uint32_t compressedSize = le32(header.data() + 14);
            if (end - dataStart < compressedSize)
                fail(fmt::sprintf("The data of '%s' runs past the end of the archive", name));
            in.seek(std::int64_t(compressedSize), Origin::Current);

            ZipEntryPtr e = make_path(name);
            e->extra = std::move(extra);
            e->raw = std::make_shared<SliceStream>(archive_stream_, dataStart, dataStart + compressedSize);
            e->local_header = header;
            e->time = dosTimeToMs(le16(header.data() + 8), le16(header.data() + 6));
            e->directory_record = !name.empty() && name.back() == '/';
            e->decoded_stream.reset();

            // A data descriptor without its optional signature: CRC and both sizes.
            if (e->flags() & kZipDataDescriptor) skip(kDataDescriptorSize);
        } else if (kind == kCentralDirectoryHeader) {
            need(kCentralHeaderSize);
            std::uint8_t record[kCentralHeaderSize];
            in.readExact(record);
            skip(std::uint64_t(le16(record + 24)) + le16(record + 26) + le16(record + 28));
        } else {
            fail(fmt::sprintf("Unknown kind 0x%04X", kind));
        }
    }
}

}  // namespace quill
