/*
 * Computes every byte from the mixed seed and the byte's offset alone, so nothing is stored and
 * reads may come in any order or size. byteAt defines the content, and read must yield the same
 * bytes in faster runs. Only pos_ changes after construction.
 */
#include "PatternStream.h"

#include <algorithm>

#include "base/Error.h"

namespace quill::sample {

namespace {

constexpr std::uint64_t kBlock = 2048;

std::uint64_t mix(std::uint64_t x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

}  // namespace

// Mixing the seed keeps close seeds apart: raw 11 and 12 would give the same words in another
// order. The share is clamped and truncated, so 0.94 gives 1925 random bytes per block.
PatternStream::PatternStream(std::uint64_t length, std::uint64_t seed, double randomShare)
    : length_(length), seed_(mix(seed)), randomBytes_(std::uint64_t(std::clamp(randomShare, 0.0, 1.0) * kBlock))
{
}

std::uint8_t PatternStream::byteAt(std::uint64_t at) const
{
    if (at % kBlock >= randomBytes_) return 0;
    return std::uint8_t(mix(seed_ ^ (at / 8)) >> (8 * (at % 8)));
}

std::size_t PatternStream::read(MutableByteSpan buffer)
{
    // A position at or past the end gives 0 here instead of wrapping below zero.
    std::size_t n = std::size_t(std::min<std::uint64_t>(buffer.size(), length_ > pos_ ? length_ - pos_ : 0));
    std::size_t i = 0;
    // Whole 8-byte words at once: the generator works per word.
    while (i < n) {
        std::uint64_t at = pos_ + i;
        // With 1925 random bytes, words reach offset 1920 and byteAt supplies the last five.
        if (at % 8 == 0 && n - i >= 8 && at % kBlock + 8 <= randomBytes_) {
            std::uint64_t w = mix(seed_ ^ (at / 8));
            for (int k = 0; k < 8; ++k) buffer[i + k] = std::uint8_t(w >> (8 * k));
            i += 8;
        } else if (at % kBlock >= randomBytes_) {
            std::size_t zeros = std::size_t(std::min<std::uint64_t>(n - i, kBlock - at % kBlock));
            std::fill_n(buffer.begin() + std::ptrdiff_t(i), zeros, std::uint8_t(0));
            i += zeros;
        } else {
            buffer[i] = byteAt(at);
            ++i;
        }
    }
    pos_ += n;
    return n;
}

std::uint64_t PatternStream::seek(std::int64_t offset, Origin origin)
{
    std::int64_t base = origin == Origin::Current ? std::int64_t(pos_)
                        : origin == Origin::End   ? std::int64_t(length_)
                                                  : 0;
    if (base + offset < 0) fail("Invalid seek");
    pos_ = std::uint64_t(base + offset);
    return pos_;
}

}  // namespace quill::sample
