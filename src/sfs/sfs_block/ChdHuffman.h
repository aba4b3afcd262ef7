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
#include "BitWriter.h"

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

// The canonical code words of the given lengths; fails with ChdCodecError when they make no
// prefix code.
std::vector<std::uint32_t> chdCanonicalCodes(const std::vector<std::uint8_t>& lengths, int maxBits);

// Makes a code for counted symbols whose lengths stay within maxBits (the counts are flattened
// until they do) and writes it in the forms the decoder imports.
class ChdHuffmanEncoder {
public:
    ChdHuffmanEncoder(int symbols, int maxBits);

    void count(int symbol) { ++histogram_[std::size_t(symbol)]; }
    // Builds the code from the counts so far.
    void build();
    void exportTreeRle(BitWriter& bits) const;
    void exportTreeHuffman(BitWriter& bits) const;
    void encode(BitWriter& bits, int symbol) const
    {
        bits.write(codes_[std::size_t(symbol)], lengths_[std::size_t(symbol)]);
    }

private:
    // Huffman code lengths for the counts scaled by weight / total; the longest length.
    int lengthsFor(std::uint64_t total, std::uint64_t weight);

    int symbols_;
    int maxBits_;
    std::vector<std::uint32_t> histogram_;
    std::vector<std::uint8_t> lengths_;
    std::vector<std::uint32_t> codes_;
};

// The "huff" codec: a hunk's bytes coded with a code of their own, which the data starts with.
void decodeChdHuffman(ByteSpan in, MutableByteSpan out);
// Codes `in`; false when the result would not be smaller.
bool encodeChdHuffman(ByteSpan in, Bytes& out);

}  // namespace quill
