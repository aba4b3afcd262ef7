// Bits read most significant first from a byte buffer, as CHD's map and its Huffman codes store
// them. Past the end of the buffer the reader yields zeros and remembers that it went there, so
// a caller checks once, at the end, whether its data ran out.
#pragma once

#include <cstdint>

#include "base/Bytes.h"

namespace quill {

class BitReader {
public:
    explicit BitReader(ByteSpan data) : data_(data) {}

    // The next `count` bits (at most 32) without taking them.
    std::uint32_t peek(int count) const
    {
        if (count == 0) return 0;
        std::uint64_t value = 0;
        const std::uint64_t first = position_ >> 3;
        // Five bytes hold any 32 bits, whatever the bit position in the first byte.
        for (std::uint64_t i = 0; i < 5; ++i) {
            const std::uint64_t at = first + i;
            value = (value << 8) | (at < data_.size() ? data_[std::size_t(at)] : 0);
        }
        const int shift = 40 - int(position_ & 7) - count;
        return std::uint32_t((value >> shift) & ((std::uint64_t(1) << count) - 1));
    }
    void skip(int count) { position_ += std::uint64_t(count); }
    std::uint32_t read(int count)
    {
        const std::uint32_t value = peek(count);
        skip(count);
        return value;
    }
    // Up to 64 bits, for the file offsets of a map.
    std::uint64_t readWide(int count)
    {
        if (count <= 32) return read(count);
        const std::uint64_t high = read(count - 32);
        return (high << 32) | read(32);
    }

    // Whether more bits were taken than the buffer holds.
    bool overran() const { return position_ > std::uint64_t(data_.size()) * 8; }
    // Bytes taken, counting a partly taken last byte.
    std::uint64_t bytesTaken() const { return (position_ + 7) / 8; }

private:
    ByteSpan data_;
    std::uint64_t position_ = 0;
};

}  // namespace quill
