// Bits written most significant first, the order BitReader reads them in.
#pragma once

#include <cstdint>

#include "stream/Bytes.h"

namespace quill {

class BitWriter {
public:
    // Appends the low `count` bits of value (at most 32).
    void write(std::uint32_t value, int count)
    {
        for (int i = count - 1; i >= 0; --i) {
            if (used_ == 0) bytes_.push_back(0);
            if ((value >> i) & 1) bytes_.back() |= std::uint8_t(0x80 >> used_);
            used_ = (used_ + 1) & 7;
        }
    }
    void writeWide(std::uint64_t value, int count)
    {
        if (count > 32) {
            write(std::uint32_t(value >> 32), count - 32);
            count = 32;
        }
        write(std::uint32_t(value), count);
    }
    // The bytes so far, the last one padded with zero bits.
    const Bytes& bytes() const { return bytes_; }

private:
    Bytes bytes_;
    int used_ = 0;  // bits used of the last byte (0: it is full, or there is none)
};

}  // namespace quill
