/*
 * Rebuilds a hunk of CD frames from its two coded streams. decode reads the bitmap and length at
 * the front of the input, runs the streams through the base and subcode codecs into one scratch
 * buffer, and joinCdFrames weaves sectors and subcode back into frames. restoreCdSectorEcc then
 * recomputes sync and parity in the frames whose bit is set, using field tables built on first
 * use.
 */
#include "ChdCdCodec.h"

#include <array>
#include <cstring>

namespace quill {

namespace {

constexpr std::uint8_t kSync[12] = {0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00};
constexpr std::size_t kPOffset = 2076, kQOffset = 2248;
constexpr int kPBytes = 86, kPComponents = 24, kQBytes = 52, kQComponents = 43;

struct GaloisTables {
    std::array<std::uint8_t, 256> times2{};  // x * 2 in GF(2^8) over x^8 + x^4 + x^3 + x^2 + 1
    std::array<std::uint8_t, 256> over3{};   // x / 3
};

const GaloisTables& galois()
{
    static const GaloisTables tables = [] {
        GaloisTables t;
        for (unsigned i = 0; i < 256; ++i) {
            // Doubling a byte whose top bit is set carries into bit 8, and 0x11d folds it back:
            // 0x80 becomes 0x100 ^ 0x11d = 0x1d.
            t.times2[i] = std::uint8_t((i << 1) ^ ((i & 0x80) ? 0x11d : 0));
            // The index is 3 * i, so i = 2 gives over3[4 ^ 2] = over3[6] = 2. Times 3 is
            // one-to-one in the field, so every entry gets filled.
            t.over3[t.times2[i] ^ i] = std::uint8_t(i);
        }
        return t;
    }();
    return tables;
}

// The two parity bytes of one P or Q vector, whose bytes lie at `offset(c)` from the header.
template <typename Offset>
void parity(std::uint8_t* sector, int components, Offset offset, std::uint8_t& first, std::uint8_t& second)
{
    const GaloisTables& g = galois();
    std::uint8_t a = 0, b = 0;
    for (int c = 0; c < components; ++c) {
        const std::uint8_t byte = sector[12 + offset(c)];
        a = g.times2[a ^ byte];
        b ^= byte;
    }
    // The vector and its parity must XOR to zero both plainly and weighted by powers of two. The
    // plain sum gives second = b ^ first; put into the weighted one, 3 * first = 2 * a ^ b, which
    // over3 solves.
    a = g.over3[g.times2[a] ^ b];
    first = a;
    second = std::uint8_t(b ^ a);
}

}  // namespace

// P must be made before Q, whose vectors also read the P bytes: their 1118 words from byte 12 end
// at 2248, where Q starts.
void restoreCdSectorEcc(std::uint8_t* sector)
{
    std::memcpy(sector, kSync, sizeof kSync);
    // P: 86 columns of 24 bytes, 86 apart, over the header, data and EDC.
    for (int i = 0; i < kPBytes; ++i)
        parity(
            sector, kPComponents, [i](int c) { return std::size_t(kPBytes * c + i); }, sector[kPOffset + i],
            sector[kPOffset + kPBytes + i]);
    // Q: 52 diagonals of 43 bytes through those and the P bytes, counted in 16-bit words.
    for (int i = 0; i < kQBytes; ++i)
        parity(
            sector, kQComponents, [i](int c) { return std::size_t(2 * ((44 * c + 43 * (i / 2)) % 1118) + (i & 1)); },
            sector[kQOffset + i], sector[kQOffset + kQBytes + i]);
}

void splitCdFrames(const std::uint8_t* frames, std::uint32_t count, std::uint8_t* out)
{
    // Two frames put their sectors at 0 and 2352 and their subcodes at 4704 and 4800.
    for (std::uint32_t f = 0; f < count; ++f) {
        std::memcpy(out + std::size_t(f) * kCdSectorBytes, frames + std::size_t(f) * kCdFrameBytes, kCdSectorBytes);
        std::memcpy(out + std::size_t(count) * kCdSectorBytes + std::size_t(f) * kCdSubcodeBytes,
                    frames + std::size_t(f) * kCdFrameBytes + kCdSectorBytes, kCdSubcodeBytes);
    }
}

void joinCdFrames(const std::uint8_t* split, std::uint32_t count, std::uint8_t* frames)
{
    for (std::uint32_t f = 0; f < count; ++f) {
        std::memcpy(frames + std::size_t(f) * kCdFrameBytes, split + std::size_t(f) * kCdSectorBytes, kCdSectorBytes);
        std::memcpy(frames + std::size_t(f) * kCdFrameBytes + kCdSectorBytes,
                    split + std::size_t(count) * kCdSectorBytes + std::size_t(f) * kCdSubcodeBytes, kCdSubcodeBytes);
    }
}

void ChdCdCodec::decode(ByteSpan in, MutableByteSpan out)
{
    const std::uint32_t frames = std::uint32_t(out.size() / kCdFrameBytes);
    const std::size_t lengthBytes = out.size() < 65536 ? 2 : 3;
    // One bit per frame in whole bytes: 8 frames take 1 byte, 9 take 2.
    const std::size_t eccBytes = (frames + 7) / 8;
    const std::size_t header = eccBytes + lengthBytes;
    if (in.size() < header) throw ChdCodecError("its CD data ends early");
    std::size_t baseLength = std::size_t(in[eccBytes]) << 8 | in[eccBytes + 1];
    if (lengthBytes > 2) baseLength = baseLength << 8 | in[eccBytes + 2];
    // The base stream's length comes from the file: it must leave room for the subcode.
    if (baseLength > in.size() - header) throw ChdCodecError("its CD data ends early");

    buffer_.resize(std::size_t(frames) * kCdFrameBytes);
    base_->decode(in.subspan(header, baseLength),
                  MutableByteSpan(buffer_.data(), std::size_t(frames) * kCdSectorBytes));
    subcode_->decode(
        in.subspan(header + baseLength),
        MutableByteSpan(buffer_.data() + std::size_t(frames) * kCdSectorBytes, std::size_t(frames) * kCdSubcodeBytes));
    joinCdFrames(buffer_.data(), frames, out.data());
    // Bits count from the lowest: frame 9 is bit 1 of the second byte.
    for (std::uint32_t f = 0; f < frames; ++f)
        if (in[f / 8] & (1u << (f % 8))) restoreCdSectorEcc(out.data() + std::size_t(f) * kCdFrameBytes);
}

}  // namespace quill
