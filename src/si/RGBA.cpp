/*
 * Formats colours, measures how far apart two of them are, and converts them to floats and back.
 */
#include "RGBA.h"

#include <algorithm>
#include <cstdlib>

#include <fmt/printf.h>

namespace quill {

std::string RGBA::toString() const
{
    return fmt::sprintf("RGBA(%02X,%02X,%02X,%02X)", r, g, b, a);
}

std::uint32_t colorDistance(RGBA p, RGBA q)
{
    // A product is at most 255 * 255 = 65025, so four terms sum to 260100 at most.
    auto term = [](int x, int xa, int y, int ya) { return std::uint32_t(std::abs(x * xa - y * ya)); };
    return term(p.r, p.a, q.r, q.a) + term(p.g, p.a, q.g, q.a) + term(p.b, p.a, q.b, q.a) + term(p.a, p.a, q.a, q.a);
}

FloatColor FloatColor::from(RGBA c)
{
    return {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f};
}

RGBA FloatColor::toRGBA() const
{
    // Clamping comes before the cast, since converting an out-of-range float to a byte is
    // undefined; 0.5 gives 127.
    auto byte = [](float v) { return std::uint8_t(std::clamp(v * 255.0f, 0.0f, 255.0f)); };
    return RGBA(byte(r), byte(g), byte(b), byte(a));
}

}  // namespace quill
