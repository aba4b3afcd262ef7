// Bits written most significant first, the order BitReader reads them in.
#pragma once

#include <cstdint>

#include "base/Bytes.h"

namespace quill {

class BitWriter {
public:
    // Appends the low `count` bits of value (at most 32).
    void write(std::uint32_t value, int count)
    {
        if (count == 0) return;
        pending_ = (pending_ << count) | (std::uint64_t(value) & ((std::uint64_t(1) << count) - 1));
        pendingBits_ += count;
        while (pendingBits_ >= 8) {
            pendingBits_ -= 8;
            bytes_.push_back(std::uint8_t(pending_ >> pendingBits_));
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
    Bytes bytes() const
    {
        Bytes out = bytes_;
        if (pendingBits_ > 0) out.push_back(std::uint8_t(pending_ << (8 - pendingBits_)));
        return out;
    }
    // Bytes so far, counting a partly written last one.
    std::size_t size() const { return bytes_.size() + (pendingBits_ > 0); }

private:
    Bytes bytes_;
    std::uint64_t pending_ = 0;  // bits not yet in a whole byte, in its low pendingBits_ bits
    int pendingBits_ = 0;
};

}  // namespace quill
