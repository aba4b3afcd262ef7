// The colour of the image library: four unsigned bytes, red, green, blue and alpha (0 fully
// transparent, 255 fully opaque). Packed into a 32-bit pixel value it is
// red | green << 8 | blue << 16 | alpha << 24, the four bytes in memory order.
#pragma once

#include <cstdint>
#include <string>

namespace quill {

struct RGBA {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 0;

    constexpr RGBA() = default;
    constexpr RGBA(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t alpha = 255)
        : r(red), g(green), b(blue), a(alpha)
    {
    }

    static constexpr RGBA fromPacked(std::uint32_t v)
    {
        return RGBA(std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24));
    }
    constexpr std::uint32_t packed() const
    {
        return std::uint32_t(r) | (std::uint32_t(g) << 8) | (std::uint32_t(b) << 16) | (std::uint32_t(a) << 24);
    }

    // "RGBA(%02X,%02X,%02X,%02X)".
    std::string toString() const;

    friend constexpr bool operator==(const RGBA&, const RGBA&) = default;
};

inline constexpr RGBA kTransparentBlack{0, 0, 0, 0};

// The distance used for all palette matching: each colour channel weighted by the colour's own
// alpha, so that any two fully transparent colours are equal whatever their colour bytes.
std::uint32_t colorDistance(RGBA p, RGBA q);

// The colour as four single-precision values in [0, 1], used only by blending.
struct FloatColor {
    float r = 0, g = 0, b = 0, a = 0;

    static FloatColor from(RGBA c);
    // Each value times 255, clamped to [0, 255] and truncated toward zero.
    RGBA toRGBA() const;
};

}  // namespace quill
