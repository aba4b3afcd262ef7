// The map of a CHD file: for every hunk, where its bytes are and how they are coded. Stored
// hunks (an image without codecs) have a map of 32-bit entries, the hunk's offset in hunks.
// Compressed images keep a compressed map (version 5): a 16-byte header (the coded length, the
// offset of the first hunk in 48 bits, the CRC-16 of the decoded map, and the bit widths of a
// length, a self reference and a parent reference), then the hunks' kinds Huffman-coded with
// runs, then each hunk's fields in those widths. Offsets are not stored for coded hunks: they
// follow one another from the first.
#pragma once

#include <cstdint>
#include <vector>

#include "ChdHeader.h"

namespace quill {

struct ChdHunk {
    enum class Kind : std::uint8_t {
        Coded,   // by the header's codec `codec`
        Stored,  // the hunk's bytes as they are
        Copy,    // the same bytes as hunk `copyOf` of this file
        Parent,  // bytes of the parent CHD
    };
    Kind kind = Kind::Stored;
    std::uint8_t codec = 0;
    bool hasCrc = false;
    std::uint16_t crc = 0;
    std::uint32_t length = 0;
    std::uint64_t offset = 0;
    // Copy: the earlier hunk with the bytes (itself never a copy).
    std::uint32_t copyOf = 0;
};

// Reads the map and checks what it can without the hunks: every copy names an earlier hunk,
// the map's CRC matches. A hunk of the parent fails with a message that names the parent's
// SHA-1, since the parent is not at hand.
std::vector<ChdHunk> readChdMap(Stream& source, const ChdHeader& header);

}  // namespace quill
