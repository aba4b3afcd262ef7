/*
 * Converts colours to and from packed pixel values field by field, with pack and unpack shifting
 * and masking and packChannel and unpackChannel doing the scaling.
 */
#include "ColorFormat.h"

namespace quill {

const ColorFormat ColorFormat::RGBA8888{{0, 8, 16, 24}, {8, 8, 8, 8}};
const ColorFormat ColorFormat::RGBA5551{{0, 5, 10, 15}, {5, 5, 5, 1}};
// Red takes the lowest five bits; alpha has no bits, so its shift is not used.
const ColorFormat ColorFormat::RGB565{{0, 5, 11, 26}, {5, 6, 5, 0}};

// For 128 in 5 bits this is (2 * 128 * 31 + 255) / 510 = 16, the exact value being 15.56.
std::uint32_t ColorFormat::packChannel(std::uint8_t c, unsigned bits)
{
    if (bits == 0) return 0;
    std::uint32_t max = (1u << bits) - 1;
    // Nearest integer of c * max / 255: adding half the divisor rounds halves up, which is away
    // from zero for these non-negative values.
    return (2 * c * max + 255) / 510;
}

std::uint8_t ColorFormat::unpackChannel(std::uint32_t field, unsigned bits)
{
    // A zero width would make max 0 and the division below divide by zero.
    if (bits == 0) return 0;
    std::uint32_t max = (1u << bits) - 1;
    // Field 16 of 5 bits gives (8160 + 31) / 62 = 132.
    return std::uint8_t((2 * field * 255 + max) / (2 * max));
}

std::uint32_t ColorFormat::pack(RGBA colour) const
{
    const std::uint8_t channels[4] = {colour.r, colour.g, colour.b, colour.a};
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        if (bits[i] == 0) continue;
        std::uint32_t mask = ((1u << bits[i]) - 1) << shifts[i];
        value = (value & ~mask) | ((packChannel(channels[i], bits[i]) << shifts[i]) & mask);
    }
    return value;
}

RGBA ColorFormat::unpack(std::uint32_t value) const
{
    std::uint8_t channels[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4; ++i) {
        if (bits[i] == 0) continue;
        std::uint32_t field = (value >> shifts[i]) & ((1u << bits[i]) - 1);
        channels[i] = unpackChannel(field, bits[i]);
    }
    return RGBA(channels[0], channels[1], channels[2], channels[3]);
}

}  // namespace quill
