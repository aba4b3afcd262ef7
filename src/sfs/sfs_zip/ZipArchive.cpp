#include "ZipArchive.h"

#include <algorithm>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <fmt/printf.h>

#include "base/Error.h"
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

namespace {

// The end of every message about an archive that quill cannot read as its entries lie: what
// makes one that it can.
constexpr const char* kRemake = "; make it with quill pack or zip";

// Whether the end record's signature lies where a ZIP keeps it: in the last 22 bytes, or before
// a comment of up to 65,535 bytes. A file that does not begin with an entry is then a ZIP with
// something before it, and otherwise no ZIP at all.
bool endsLikeAZip(Stream& in)
{
    const std::uint64_t size = in.size();
    const std::uint64_t tail = std::min<std::uint64_t>(size, 22 + 65535);
    in.seek(std::int64_t(size - tail));
    const Bytes bytes = in.readBytes(std::size_t(tail));
    const std::uint8_t signature[4] = {'P', 'K', 5, 6};
    return std::search(bytes.begin(), bytes.end(), std::begin(signature), std::end(signature)) != bytes.end();
}

}  // namespace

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

    // The names that the entries give, read front to back, and those that the central
    // directory lists: other readers go by the central directory, so an archive where the two
    // differ would be another set of files to quill than to the tool that made it.
    std::set<std::string> entryNames, listedNames;
    bool listed = false;
    // The entry before the record at hand, when it kept its sizes after its data only.
    std::string streamedEntry;
    // Why the record at `offset` is not where an entry should begin.
    auto notFrontToBack = [&](std::uint64_t offset) {
        std::string why;
        if (!streamedEntry.empty())
            why = fmt::sprintf(
                "'%s' keeps its sizes after its data (a data descriptor, as Java and macOS write "
                "them), so the next entry cannot be found",
                streamedEntry);
        else if (offset == 0)
            why = "it does not begin with an entry (a self-extracting archive, or bytes before the first entry)";
        else
            why = "the sizes in the entry before it are wrong, or other bytes lie between the entries";
        return fmt::sprintf("this ZIP cannot be read front to back at offset %d: %s%s", offset, why, kRemake);
    };

    while (in.position() < end) {
        std::uint64_t recordStart = in.position();
        need(4);
        std::uint8_t signature[4];
        in.readExact(signature);
        if (signature[0] != 'P' || signature[1] != 'K') {
            if (recordStart == 0 && !endsLikeAZip(in)) fail("Not a ZIP archive");
            std::string message = notFrontToBack(recordStart);
            message[0] = 'T';
            fail(message);
        }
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
            entryNames.insert(name);
            streamedEntry.clear();

            if (e->flags() & kZipDataDescriptor) {
                // CRC and both sizes follow the data, after the signature "PK\7\8" that most
                // tools write though it is optional. With the sizes in the header 0, the data
                // was not skipped: its length is known only from the descriptor after it.
                if (compressedSize == 0 && le32(header.data() + 18) == 0) streamedEntry = name;
                std::uint8_t next[4] = {};
                const bool withSignature = end - in.position() >= 4 && in.read(next) == 4 && next[0] == 'P' &&
                                           next[1] == 'K' && next[2] == 7 && next[3] == 8;
                in.seek(std::int64_t(dataStart + compressedSize), Origin::Begin);
                skip(withSignature ? 4 + kDataDescriptorSize : kDataDescriptorSize);
            }
        } else if (kind == kCentralDirectoryHeader) {
            need(kCentralHeaderSize);
            std::uint8_t record[kCentralHeaderSize];
            in.readExact(record);
            const std::uint16_t nameLength = le16(record + 24);
            need(nameLength);
            Bytes nameBytes = in.readBytes(nameLength);
            listedNames.emplace(nameBytes.begin(), nameBytes.end());
            listed = true;
            streamedEntry.clear();
            skip(std::uint64_t(le16(record + 26)) + le16(record + 28));
        } else {
            fail(fmt::sprintf("Unknown kind 0x%04X: %s", kind, notFrontToBack(recordStart)));
        }
    }

    if (listed && listedNames != entryNames) {
        std::vector<std::string> onlyListed, onlyRead;
        std::set_difference(listedNames.begin(), listedNames.end(), entryNames.begin(), entryNames.end(),
                            std::back_inserter(onlyListed));
        std::set_difference(entryNames.begin(), entryNames.end(), listedNames.begin(), listedNames.end(),
                            std::back_inserter(onlyRead));
        const std::string which =
            !onlyListed.empty()
                ? fmt::sprintf("its central directory lists '%s', which no entry holds", onlyListed.front())
                : fmt::sprintf("it holds '%s', which its central directory does not list", onlyRead.front());
        fail(fmt::sprintf("This ZIP's central directory and its entries disagree: %s%s", which, kRemake));
    }
}

}  // namespace quill
