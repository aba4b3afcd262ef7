// A colour-format descriptor: where each of red, green, blue and alpha sits in a packed pixel
// value (a bit shift) and how wide it is (a bit count). Packing scales a channel byte to the
// field's range and unpacking scales it back, both to the nearest integer with halves rounded
// away from zero; a channel of 0 bits packs to nothing and unpacks as 0.
#pragma once

#include <array>
#include <cstdint>

#include "RGBA.h"

namespace quill {

struct ColorFormat {
    std::array<std::uint8_t, 4> shifts;  // red, green, blue, alpha
    std::array<std::uint8_t, 4> bits;

    std::uint32_t pack(RGBA colour) const;
    RGBA unpack(std::uint32_t value) const;

    // One channel byte scaled into a field of the given width, and back.
    static std::uint32_t packChannel(std::uint8_t c, unsigned bits);
    static std::uint8_t unpackChannel(std::uint32_t field, unsigned bits);

    static const ColorFormat RGBA8888;  // 32-bit 8:8:8:8
    static const ColorFormat RGBA5551;  // 16-bit 5:5:5:1
    static const ColorFormat RGB565;    // 16-bit 5:6:5, no alpha
};

}  // namespace quill
