// The canonical Huffman codes of CHD files: the map codes its hunks' kinds with 16 symbols of at
// most 8 bits, and the "huff" codec a hunk's bytes with 256 symbols of at most 16 bits. A code is
// known by the length of each symbol's code word alone (codes of one length are consecutive in
// symbol order, the longest first); the lengths are stored either as a run-length list
// (importTreeRle, the map's) or coded with a small Huffman code of their own (importTreeHuffman,
// the codec's).
#pragma once

#include <cstdint>
#include <vector>

#include "BitReader.h"

namespace quill {

class ChdHuffmanDecoder {
public:
    ChdHuffmanDecoder(int symbols, int maxBits);

    // Each fails with ChdCodecError when the lengths make no code.
    void importTreeRle(BitReader& bits);
    void importTreeHuffman(BitReader& bits);
    // Sets the lengths directly, then builds the code.
    void setLengths(const std::vector<std::uint8_t>& lengths);

    int decodeOne(BitReader& bits) const
    {
        const std::uint32_t entry = lookup_[bits.peek(maxBits_)];
        bits.skip(int(entry & 31));
        return int(entry >> 5);
    }

    const std::vector<std::uint8_t>& lengths() const { return lengths_; }
    const std::vector<std::uint32_t>& codes() const { return codes_; }

private:
    void build();

    int symbols_;
    int maxBits_;
    std::vector<std::uint8_t> lengths_;
    std::vector<std::uint32_t> codes_;
    // For every value of maxBits_ bits: the symbol whose code starts it (times 32) plus the
    // length of that code.
    std::vector<std::uint32_t> lookup_;
};

// The "huff" codec: a hunk's bytes coded with a code of their own, which the data starts with.
void decodeChdHuffman(ByteSpan in, MutableByteSpan out);

}  // namespace quill
