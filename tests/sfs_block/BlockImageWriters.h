// Test-only writers of the compressed image formats that quill reads but does not write: CSO
// versions 0, 1 and 2 of any block size and index shift, ZSO and DAX, each as the format's
// description lays it out. The tests make their fixtures with these from plain images, and
// fuzz/make-seeds its seeds (through make-block-image).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/Bytes.h"

namespace quill::test {

enum class BlockCoding { Stored, Deflate, Lz4 };

// How the last block of an image whose size is no multiple of the block size is coded: as the
// bytes that are there (as most tools write it), or padded with zeros to a whole block first.
enum class LastBlock { Short, Padded };

struct CsoLayout {
    std::string magic = "CISO";  // or "ZISO"
    std::uint8_t version = 1;    // 0, 1 or 2
    std::uint32_t blockSize = 2048;
    std::uint8_t shift = 0;
    // How block b should be coded; a block that does not shrink is stored whatever this says.
    // Unset: deflate for CSO, LZ4 for ZSO.
    std::function<BlockCoding(std::uint64_t b)> coding;
    LastBlock last = LastBlock::Short;
};

// A CSO or ZSO file holding `image`: ceil(size / block size) blocks, the last one short or
// padded as the layout says, each starting at a multiple of 1 << shift (the padding is zeros).
Bytes writeCso(ByteSpan image, const CsoLayout& layout);

struct DaxLayout {
    std::uint32_t version = 1;
    // "Not compressed" areas: first frame, frame count (version 1 only).
    std::vector<std::pair<std::uint32_t, std::uint32_t>> areas;
    LastBlock last = LastBlock::Short;
};

// A DAX file holding `image`, in frames of 8192 bytes: zlib streams, or the plain bytes inside
// the areas; the last frame short or padded as the layout says.
Bytes writeDax(ByteSpan image, const DaxLayout& layout);

// Raw LZ4 block of `data` (the high-compression coder, so that short blocks shrink too).
Bytes lz4Block(ByteSpan data);

}  // namespace quill::test
