// The 24-byte header of a CSO ("CISO" version 1) file, all numbers little-endian:
//
//   0  4  magic "CISO"
//   4  4  header size (written as 0; readers do not consult it)
//   8  8  total size of the uncompressed image in bytes
//  16  4  block size in bytes (2048 as written by quill)
//  20  1  version, 1
//  21  1  index alignment (written as 0; readers do not apply it)
//  22  2  reserved
//
// The index follows at byte 24: one 32-bit entry per block plus one, each the byte offset of
// its block in the file, bit 31 marking a block stored without compression.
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
    std::uint8_t align = 0;

    bool has_magic() const { return magic[0] == 'C' && magic[1] == 'I' && magic[2] == 'S' && magic[3] == 'O'; }

    static CsoHeader decode(const std::uint8_t* p);
    void encode(std::uint8_t* p) const;
};

}  // namespace quill
