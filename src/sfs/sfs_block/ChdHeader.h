// The header of a CHD file ("MComprHD", version 5, 124 bytes, big-endian):
//
//   0   magic "MComprHD"         8  header length (124)      12  version (5)
//   16  four codec tags (0: an empty slot)
//   32  logical bytes (the hunks' plain size)                 40  map offset
//   48  offset of the first metadata entry                    56  hunk bytes
//   60  unit bytes (a sector or CD frame)
//   64  SHA-1 of the plain data     84  SHA-1 of data and metadata
//   104 the parent's SHA-1 (zeros: no parent)
//
// and its metadata: a chain of entries, each a tag (4 bytes), flags (1), a length (3) and the
// offset of the next (8) before its data. The metadata says what the hunks hold: a DVD ("DVD "),
// the tracks of a CD ("CHT2", "CHTR" or the binary "CHCD"), or nothing for a raw image.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "Sha1.h"
#include "stream/Stream.h"

namespace quill {

struct ChdHeader {
    static constexpr std::size_t kSize = 124;

    std::uint32_t version = 0;
    std::array<std::uint32_t, 4> codecs{};
    std::uint64_t logicalBytes = 0;
    std::uint64_t mapOffset = 0;
    std::uint64_t metaOffset = 0;
    std::uint32_t hunkBytes = 0;
    std::uint32_t unitBytes = 0;
    Sha1::Digest rawSha1{};
    Sha1::Digest sha1{};
    Sha1::Digest parentSha1{};

    // Reads and checks the header at the start of the source. Fails on another version,
    // naming it, and on fields no CHD has.
    static ChdHeader read(Stream& source);
    // Whether the hunks are coded (the map is then compressed) rather than stored.
    bool compressed() const { return codecs[0] != 0; }
    bool hasParent() const;
    std::uint64_t hunkCount() const { return (logicalBytes + hunkBytes - 1) / hunkBytes; }
};

struct ChdMetadata {
    std::uint32_t tag = 0;
    std::uint8_t flags = 0;
    Bytes data;
};

// Every metadata entry, in the order of the chain.
std::vector<ChdMetadata> readChdMetadata(Stream& source, const ChdHeader& header);

constexpr std::uint32_t kChdSectorBytes = 2048;

// Where the image's 2048-byte sectors lie in the hunks.
struct ChdLayout {
    enum class Kind { Dvd, Raw, Cd };
    Kind kind = Kind::Raw;
    // CD: the track's type ("MODE1", "MODE1_RAW"), its frames, and where a frame's user bytes
    // start (0, or 16 after the sync and header of a raw sector).
    std::string trackType;
    std::uint64_t frames = 0;
    std::uint32_t dataOffset = 0;
    // Bytes of the plain image: the DVD's or raw image's logical bytes, or the track's frames
    // times 2048.
    std::uint64_t imageSize = 0;
};

// The layout that the metadata gives; fails with a message that names what quill cannot read
// (several tracks, an audio track, a hard disk).
ChdLayout chdLayout(const ChdHeader& header, const std::vector<ChdMetadata>& metadata);

}  // namespace quill
