/*
 * Builds whole CSO, ZSO and DAX files in memory. Both writers reserve a zeroed header and index,
 * then take the image block by block through blockOf, code each block or keep it plain, and append
 * it. Offsets are known only as the output grows, so the index is filled in during or after that
 * loop.
 */
#include "BlockImageWriters.h"

#include <lz4.h>
#include <lz4hc.h>

#include <algorithm>
#include <stdexcept>

#include "Deflate.h"

namespace quill::test {

namespace {

void padTo(Bytes& out, std::uint64_t alignment)
{
    while (out.size() % alignment != 0) out.push_back(0);
}

// Block b of `image`: what is there, or a whole block with zeros after the image's end.
Bytes blockOf(ByteSpan image, std::uint64_t b, std::uint64_t blockSize, LastBlock last)
{
    // The block must start within the image, or the unsigned subtraction wraps. For 3000 bytes in
    // blocks of 2048, block 1 is the 952 bytes from 2048 on.
    ByteSpan there = image.subspan(std::size_t(b * blockSize),
                                   std::size_t(std::min<std::uint64_t>(blockSize, image.size() - b * blockSize)));
    Bytes plain(there.begin(), there.end());
    if (last == LastBlock::Padded) plain.resize(std::size_t(blockSize), 0);
    return plain;
}

}  // namespace

Bytes lz4Block(ByteSpan data)
{
    Bytes out(std::size_t(LZ4_compressBound(int(data.size()))));
    int n = LZ4_compress_HC(reinterpret_cast<const char*>(data.data()), reinterpret_cast<char*>(out.data()),
                            int(data.size()), int(out.size()), LZ4HC_CLEVEL_MAX);
    if (n <= 0) throw std::runtime_error("LZ4 failed");
    out.resize(std::size_t(n));
    return out;
}

Bytes writeCso(ByteSpan image, const CsoLayout& layout)
{
    const bool zso = layout.magic == "ZISO";
    const std::uint64_t blocks = (image.size() + layout.blockSize - 1) / layout.blockSize;
    const std::uint64_t alignment = std::uint64_t(1) << layout.shift;
    // One entry more than there are blocks: the last holds the end of the data, so that each
    // block's span is the difference of two neighbours.
    Bytes out(24 + 4 * (blocks + 1), 0);
    std::copy(layout.magic.begin(), layout.magic.end(), out.begin());
    putLe32(out.data() + 4, 24);
    putLe64(out.data() + 8, image.size());
    putLe32(out.data() + 16, layout.blockSize);
    out[20] = layout.version;
    out[21] = layout.shift;
    // Index entries drop the low shift bits of an offset, so each block has to start on a multiple
    // of the alignment. With shift 3 and two blocks, 36 bytes grow to 40.
    padTo(out, alignment);
    std::vector<std::uint32_t> index(blocks + 1);
    for (std::uint64_t b = 0; b < blocks; ++b) {
        const Bytes plain = blockOf(image, b, layout.blockSize, layout.last);
        const std::uint64_t length = std::min<std::uint64_t>(layout.blockSize, image.size() - b * layout.blockSize);
        BlockCoding coding = layout.coding ? layout.coding(b) : zso ? BlockCoding::Lz4 : BlockCoding::Deflate;
        Bytes coded;
        if (coding == BlockCoding::Deflate) coded = rawDeflate(plain);
        if (coding == BlockCoding::Lz4) coded = lz4Block(plain);
        // Version 2 knows a stored block by its span, padding included: a coded block whose
        // padded span would reach the length of the image's part of the block has to be stored.
        std::uint64_t padded = (coded.size() + alignment - 1) / alignment * alignment;
        // With version 2, shift 2 and a block of 2048, 2045 coded bytes pad to 2048 and would pass
        // for a stored block, so the plain bytes are written.
        bool stored =
            coding == BlockCoding::Stored || coded.size() >= plain.size() || (layout.version == 2 && padded >= length);
        std::uint32_t entry = std::uint32_t(out.size() >> layout.shift);
        if (stored) {
            // The top bit means "stored" below version 2 and "LZ4" in version 2, so offsets in
            // units have to fit in the other 31 bits.
            if (layout.version < 2) entry |= 0x80000000u;
            out.insert(out.end(), plain.begin(), plain.end());
        } else {
            if (layout.version == 2 && coding == BlockCoding::Lz4) entry |= 0x80000000u;
            out.insert(out.end(), coded.begin(), coded.end());
        }
        index[b] = entry;
        padTo(out, alignment);
    }
    index[blocks] = std::uint32_t(out.size() >> layout.shift);
    for (std::uint64_t i = 0; i <= blocks; ++i) putLe32(out.data() + 24 + 4 * i, index[i]);
    return out;
}

Bytes writeDax(ByteSpan image, const DaxLayout& layout)
{
    constexpr std::uint64_t kFrame = 8192;
    const std::uint64_t frames = (image.size() + kFrame - 1) / kFrame;
    const std::size_t areas = layout.version == 1 ? layout.areas.size() : 0;
    // After the 32-byte header come a 4-byte offset and a 2-byte size per frame, in two tables,
    // then 8 bytes per area. With two frames these start at 32, 40 and 44.
    Bytes out(32 + 6 * frames + 8 * areas, 0);
    // Four characters: the terminating zero is part of the magic.
    std::copy_n("DAX", 4, out.begin());
    putLe32(out.data() + 4, std::uint32_t(image.size()));
    putLe32(out.data() + 8, layout.version);
    putLe32(out.data() + 12, std::uint32_t(areas));
    for (std::size_t a = 0; a < areas; ++a) {
        putLe32(out.data() + 32 + 6 * frames + 8 * a, layout.areas[a].first);
        putLe32(out.data() + 32 + 6 * frames + 8 * a + 4, layout.areas[a].second);
    }
    for (std::uint64_t f = 0; f < frames; ++f) {
        const Bytes plain = blockOf(image, f, kFrame, layout.last);
        bool stored = false;
        // The sum is made in 64 bits, so an area's end can't wrap; areas may overlap.
        for (std::size_t a = 0; a < areas; ++a)
            stored |= f >= layout.areas[a].first && f < std::uint64_t(layout.areas[a].first) + layout.areas[a].second;
        Bytes coded = stored ? plain : zlibDeflate(plain);
        putLe32(out.data() + 32 + 4 * f, std::uint32_t(out.size()));
        putLe16(out.data() + 32 + 4 * frames + 2 * f, std::uint16_t(coded.size()));
        out.insert(out.end(), coded.begin(), coded.end());
    }
    return out;
}

}  // namespace quill::test
