// The fixed 33 bytes of an ISO 9660 directory record (ECMA-119 9.1). The name follows them on
// the disc, then an optional system-use area; both are handled by the entry that owns the
// record. Layout, all numbers little-endian unless marked:
//
//   0  1  record length in bytes (0: no further record in this sector)
//   1  1  extended attribute record length
//   2  8  extent location (sector), both-endian 32
//  10  8  data length in bytes, both-endian 32
//  18  7  recording date (record date form)
//  25  1  file flags (2: directory)
//  26  1  file unit size
//  27  1  interleave gap size
//  28  4  volume sequence number, both-endian 16
//  32  1  name length
#pragma once

#include <cstdint>

#include "IsoDate.h"

namespace quill {

struct DirectoryRecord {
    static constexpr std::size_t kSize = 33;

    enum Flag : std::uint8_t { Hidden = 1, Directory = 2, MultiExtent = 0x80 };

    std::uint8_t length = 0;
    std::uint8_t ext_attr_length = 0;
    std::uint32_t extent = 0;
    std::uint32_t data_length = 0;
    RecordDate date{};
    std::uint8_t flags = 0;
    std::uint8_t unit_size = 0;
    std::uint8_t interleave_gap = 0;
    std::uint16_t volume_sequence = 0;
    std::uint8_t name_length = 0;

    bool is_directory() const { return (flags & Directory) != 0; }

    // Reads the little-endian halves; the big-endian copies are not consulted.
    static DirectoryRecord decode(const std::uint8_t* p);
    void encode(std::uint8_t* p) const;
};

}  // namespace quill
