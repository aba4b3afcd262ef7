#include "ChdHuffman.h"

#include <algorithm>
#include <queue>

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

std::vector<std::uint32_t> chdCanonicalCodes(const std::vector<std::uint8_t>& lengths, int maxBits)
{
    // Canonical codes from the longest length down: each length's first code is half the
    // next longer length's end. A count that leaves half a code is no prefix code.
    std::uint32_t first[33] = {};
    for (std::uint8_t length : lengths) {
        if (length > maxBits) throw ChdCodecError("invalid Huffman code lengths");
        ++first[length];
    }
    std::uint32_t start = 0;
    for (int length = 32; length > 0; --length) {
        const std::uint32_t end = start + first[length];
        if (length != 1 && (end & 1) != 0) throw ChdCodecError("invalid Huffman code lengths");
        first[length] = start;
        start = end >> 1;
    }
    std::vector<std::uint32_t> codes(lengths.size());
    for (std::size_t s = 0; s < lengths.size(); ++s)
        if (lengths[s] != 0) codes[s] = first[lengths[s]]++;
    return codes;
}

void ChdHuffmanDecoder::build()
{
    codes_ = chdCanonicalCodes(lengths_, maxBits_);
    lookup_.assign(std::size_t(1) << maxBits_, 0);
    for (int s = 0; s < symbols_; ++s) {
        const int length = lengths_[std::size_t(s)];
        if (length == 0) continue;
        // Only lengths of one bit escape the code's check; too many of them overflow the table.
        const int shift = maxBits_ - length;
        const std::uint64_t from = std::uint64_t(codes_[std::size_t(s)]) << shift;
        const std::uint64_t to = std::uint64_t(codes_[std::size_t(s)] + 1) << shift;
        if (to > lookup_.size()) throw ChdCodecError("invalid Huffman code lengths");
        for (std::uint64_t i = from; i < to; ++i)
            lookup_[std::size_t(i)] = std::uint32_t(s) << 5 | std::uint32_t(length);
    }
}

ChdHuffmanEncoder::ChdHuffmanEncoder(int symbols, int maxBits)
    : symbols_(symbols),
      maxBits_(maxBits),
      histogram_(std::size_t(symbols)),
      lengths_(std::size_t(symbols)),
      codes_(std::size_t(symbols))
{
}

int ChdHuffmanEncoder::lengthsFor(std::uint64_t total, std::uint64_t weight)
{
    // Leaves are the symbols, in symbol order; ties go to the earlier node, so that the code is
    // the same on every run.
    struct Node {
        std::uint64_t weight;
        int order;
    };
    auto later = [](const Node& a, const Node& b) {
        return a.weight != b.weight ? a.weight > b.weight : a.order > b.order;
    };
    std::priority_queue<Node, std::vector<Node>, decltype(later)> queue(later);
    std::vector<int> parent(std::size_t(2 * symbols_), -1);
    for (int s = 0; s < symbols_; ++s) {
        const std::uint32_t n = histogram_[std::size_t(s)];
        if (n == 0) continue;
        queue.push({std::max<std::uint64_t>(1, n * weight / total), s});
    }
    int next = symbols_;
    while (queue.size() > 1) {
        const Node a = queue.top();
        queue.pop();
        const Node b = queue.top();
        queue.pop();
        parent[std::size_t(a.order)] = parent[std::size_t(b.order)] = next;
        queue.push({a.weight + b.weight, next++});
    }
    int longest = 0;
    for (int s = 0; s < symbols_; ++s) {
        int length = 0;
        if (histogram_[std::size_t(s)] != 0) {
            for (int n = s; parent[std::size_t(n)] >= 0; n = parent[std::size_t(n)]) ++length;
            length = std::max(length, 1);
        }
        lengths_[std::size_t(s)] = std::uint8_t(std::min(length, 255));
        longest = std::max(longest, length);
    }
    return longest;
}

void ChdHuffmanEncoder::build()
{
    std::uint64_t total = 0;
    for (std::uint32_t n : histogram_) total += n;
    // The counts as they are first; flatter ones, found by halving the interval, until the
    // longest code fits.
    std::uint64_t lower = 0, upper = 2 * total;
    for (;;) {
        const std::uint64_t weight = (lower + upper) / 2;
        if (lengthsFor(std::max<std::uint64_t>(total, 1), weight) <= maxBits_) {
            lower = weight;
            if (weight == total || upper - lower <= 1) break;
        } else {
            upper = weight;
        }
    }
    codes_ = chdCanonicalCodes(lengths_, maxBits_);
}

void ChdHuffmanEncoder::exportTreeRle(BitWriter& bits) const
{
    const int width = maxBits_ >= 16 ? 5 : maxBits_ >= 8 ? 4 : 3;
    auto put = [&](int value, int repeat) {
        while (repeat > 0) {
            if (value == 1) {
                // A 1 is the escape: twice for itself.
                bits.write(1, width);
                bits.write(1, width);
                --repeat;
            } else if (repeat <= 2) {
                bits.write(std::uint32_t(value), width);
                --repeat;
            } else {
                const int run = std::min(repeat - 3, (1 << width) - 1);
                bits.write(1, width);
                bits.write(std::uint32_t(value), width);
                bits.write(std::uint32_t(run), width);
                repeat -= run + 3;
            }
        }
    };
    int last = -1, repeat = 0;
    for (std::uint8_t length : lengths_) {
        if (length == last) {
            ++repeat;
            continue;
        }
        if (repeat != 0) put(last, repeat);
        last = length;
        repeat = 1;
    }
    put(last, repeat);
}

void ChdHuffmanEncoder::exportTreeHuffman(BitWriter& bits) const
{
    // The lengths as symbols of the small code: n + 1 for a length n, 0 for a run of the last
    // one (its count less 2 follows).
    std::vector<std::uint8_t> tokens;
    std::vector<int> runs;
    ChdHuffmanEncoder small(24, 6);
    auto flush = [&](int last, int repeat) {
        if (repeat == 1) {
            tokens.push_back(std::uint8_t(last + 1));
        } else if (repeat > 1) {
            tokens.push_back(0);
            runs.push_back(repeat - 2);
        }
    };
    int last = -1, repeat = 0;
    for (std::uint8_t length : lengths_) {
        if (length != last && repeat > 0) flush(last, repeat);
        if (length == last) {
            ++repeat;
        } else {
            tokens.push_back(std::uint8_t(length + 1));
            last = length;
            repeat = 0;
        }
    }
    flush(last, repeat);
    for (std::uint8_t t : tokens) small.count(t);
    small.build();

    int first = 31, lastUsed = 0;
    for (int i = 1; i < 24; ++i)
        if (small.lengths_[std::size_t(i)] != 0) {
            if (first == 31) first = i;
            lastUsed = i;
        }
    first = std::min(first, 8);
    bits.write(small.lengths_[0], 3);
    bits.write(std::uint32_t(first - 1), 3);
    for (int i = first; i <= lastUsed; ++i) bits.write(small.lengths_[std::size_t(i)], 3);
    bits.write(7, 3);

    int fullBits = 0;
    for (unsigned temp = unsigned(symbols_ - 9); temp != 0; temp >>= 1) ++fullBits;
    std::size_t run = 0;
    for (std::uint8_t t : tokens) {
        small.encode(bits, t);
        if (t != 0) continue;
        const int count = runs[run++];
        if (count < 7) {
            bits.write(std::uint32_t(count), 3);
        } else {
            bits.write(7, 3);
            bits.write(std::uint32_t(count - 7), fullBits);
        }
    }
}

bool encodeChdHuffman(ByteSpan in, Bytes& out)
{
    ChdHuffmanEncoder encoder(256, 16);
    for (std::uint8_t b : in) encoder.count(b);
    encoder.build();
    BitWriter bits;
    encoder.exportTreeHuffman(bits);
    for (std::uint8_t b : in) {
        encoder.encode(bits, b);
        if (bits.size() >= in.size()) return false;
    }
    out = bits.bytes();
    return out.size() < in.size();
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
