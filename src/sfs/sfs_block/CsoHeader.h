// The 24-byte header of a CSO ("CISO") or ZSO ("ZISO") file, all numbers little-endian:
//
//   0  4  magic "CISO" or "ZISO"
//   4  4  header size (0 or 24; readers do not consult it)
//   8  8  total size of the uncompressed image in bytes
//  16  4  block size in bytes (2048 as written by quill; other tools write larger powers of two)
//  20  1  version: 1 (old tools wrote 0 for the same layout) or 2 (CSO only)
//  21  1  index shift: block offsets are the index values shifted left by it (0 as written by
//         quill)
//  22  2  unused
//
// The index follows at byte 24: ceil(total / block size) + 1 entries of 32 bits. The low 31
// bits, shifted left by the index shift, give each block's file offset and the next entry the
// end of its span; an aligning writer pads a span after its data. The high bit marks a stored
// block (version 1, ZSO) or an LZ4 block (version 2, see CsoImage.h).
#pragma once

#include <cstdint>

namespace quill {

struct CsoHeader {
    static constexpr std::size_t kSize = 24;
    static constexpr std::uint32_t kStoredFlag = 0x80000000u;
    static constexpr std::uint32_t kOffsetMask = 0x7FFFFFFFu;

    std::uint8_t magic[4] = {'C', 'I', 'S', 'O'};
    std::uint32_t header_size = 0;
    std::uint64_t total_bytes = 0;
    std::uint32_t block_size = 2048;
    std::uint8_t version = 1;
    std::uint8_t align = 0;  // the index shift

    bool has_magic(const char* expected) const
    {
        return magic[0] == expected[0] && magic[1] == expected[1] && magic[2] == expected[2] && magic[3] == expected[3];
    }

    static CsoHeader decode(const std::uint8_t* p);
    void encode(std::uint8_t* p) const;
};

}  // namespace quill
