#include "ChdHuffman.h"

#include <fmt/printf.h>

#include "ChdCodec.h"

namespace quill {

ChdHuffmanDecoder::ChdHuffmanDecoder(int symbols, int maxBits)
    : symbols_(symbols), maxBits_(maxBits), lengths_(std::size_t(symbols)), codes_(std::size_t(symbols))
{
}

void ChdHuffmanDecoder::importTreeRle(BitReader& bits)
{
    // Lengths of up to 8 bits take 4 bits each, longer ones 5, shorter ones 3; a 1 escapes
    // either a 1 (twice) or a run: the length, then the count less 3.
    const int width = maxBits_ >= 16 ? 5 : maxBits_ >= 8 ? 4 : 3;
    int symbol = 0;
    while (symbol < symbols_) {
        int length = int(bits.read(width));
        if (length != 1) {
            lengths_[std::size_t(symbol++)] = std::uint8_t(length);
            continue;
        }
        length = int(bits.read(width));
        if (length == 1) {
            lengths_[std::size_t(symbol++)] = 1;
            continue;
        }
        // A run past the last symbol makes no code.
        const int count = int(bits.read(width)) + 3;
        if (symbol + count > symbols_) throw ChdCodecError("invalid Huffman code lengths");
        for (int i = 0; i < count; ++i) lengths_[std::size_t(symbol++)] = std::uint8_t(length);
    }
    if (bits.overran()) throw ChdCodecError("Huffman code lengths end early");
    build();
}

void ChdHuffmanDecoder::importTreeHuffman(BitReader& bits)
{
    // First the lengths of a small code of 24 symbols: symbol 0 means a run of the last
    // length, symbol n a length of n - 1. Its own lengths take 3 bits each: the first one's,
    // then the number of the first other symbol with a length, then lengths up to a 7.
    ChdHuffmanDecoder small(24, 6);
    small.lengths_[0] = std::uint8_t(bits.read(3));
    const int start = int(bits.read(3)) + 1;
    int count = 0;
    for (int i = 1; i < 24; ++i) {
        if (i < start || count == 7) {
            small.lengths_[std::size_t(i)] = 0;
        } else {
            count = int(bits.read(3));
            small.lengths_[std::size_t(i)] = std::uint8_t(count == 7 ? 0 : count);
        }
    }
    small.build();

    // A run's count takes 3 bits, and as many more as the symbol count less 9 needs when those
    // are all ones.
    int fullBits = 0;
    for (unsigned temp = unsigned(symbols_ - 9); temp != 0; temp >>= 1) ++fullBits;
    int last = 0;
    int symbol = 0;
    while (symbol < symbols_) {
        const int value = small.decodeOne(bits);
        if (value != 0) {
            last = value - 1;
            lengths_[std::size_t(symbol++)] = std::uint8_t(last);
            continue;
        }
        int run = int(bits.read(3)) + 2;
        if (run == 7 + 2) run += int(bits.read(fullBits));
        for (; run != 0 && symbol < symbols_; --run) lengths_[std::size_t(symbol++)] = std::uint8_t(last);
        if (bits.overran()) break;
    }
    if (bits.overran()) throw ChdCodecError("Huffman code lengths end early");
    build();
}

void ChdHuffmanDecoder::setLengths(const std::vector<std::uint8_t>& lengths)
{
    lengths_ = lengths;
    build();
}

void ChdHuffmanDecoder::build()
{
    // Canonical codes from the longest length down: each length's first code is half the
    // next longer length's end. A count that leaves half a code is no prefix code.
    std::uint32_t first[33] = {};
    for (std::uint8_t length : lengths_) {
        if (length > maxBits_) throw ChdCodecError("invalid Huffman code lengths");
        ++first[length];
    }
    std::uint32_t start = 0;
    for (int length = 32; length > 0; --length) {
        const std::uint32_t end = start + first[length];
        if (length != 1 && (end & 1) != 0) throw ChdCodecError("invalid Huffman code lengths");
        first[length] = start;
        start = end >> 1;
    }
    lookup_.assign(std::size_t(1) << maxBits_, 0);
    for (int s = 0; s < symbols_; ++s) {
        const int length = lengths_[std::size_t(s)];
        if (length == 0) continue;
        const std::uint32_t code = first[length]++;
        codes_[std::size_t(s)] = code;
        // Only lengths of one bit escape the check above; too many of them overflow the table.
        const int shift = maxBits_ - length;
        const std::uint64_t from = std::uint64_t(code) << shift, to = std::uint64_t(code + 1) << shift;
        if (to > lookup_.size()) throw ChdCodecError("invalid Huffman code lengths");
        for (std::uint64_t i = from; i < to; ++i)
            lookup_[std::size_t(i)] = std::uint32_t(s) << 5 | std::uint32_t(length);
    }
}

void decodeChdHuffman(ByteSpan in, MutableByteSpan out)
{
    BitReader bits(in);
    ChdHuffmanDecoder decoder(256, 16);
    decoder.importTreeHuffman(bits);
    for (std::uint8_t& b : out) b = std::uint8_t(decoder.decodeOne(bits));
    if (bits.overran()) throw ChdCodecError("Huffman data ends early");
}

}  // namespace quill
