// Helpers shared by the image library's tests: picture bytes, a SHA-256 for the corpus's
// reference hashes, and the Pillow oracle.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "TestUtil.h"

#include "si/Image.h"
#include "si/ImageFileFormatProvider.h"
#include "si/ImageFormats.h"
#include "stream/FileStream.h"
#include "stream/MemoryStream.h"

namespace quill::test {

// The formats are registered once before the tests of a program run, as the console program's
// start-up does; ctest runs every test in a process of its own.
class RegisterImageFormats : public ::testing::Environment {
public:
    void SetUp() override { registerImageFormats(); }
};
inline ::testing::Environment* const kRegisterImageFormats =
    ::testing::AddGlobalTestEnvironment(new RegisterImageFormats);

// The picture as RGBA bytes, row-major, top-down: the form ImageMagick's "rgba:-" and Pillow's
// tobytes() give.
inline Bytes rgbaBytes(const Image& image)
{
    Bytes out;
    out.reserve(std::size_t(image.width()) * std::size_t(image.height()) * 4);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            RGBA c = image.getColor(x, y);
            out.insert(out.end(), {c.r, c.g, c.b, c.a});
        }
    return out;
}

inline std::string sha256Hex(ByteSpan data)
{
    static constexpr std::uint32_t k[64] = {
        0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
        0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
        0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
        0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
        0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
        0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
        0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
        0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
    std::uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                          0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    Bytes m(data.begin(), data.end());
    std::uint64_t bits = std::uint64_t(data.size()) * 8;
    m.push_back(0x80);
    while (m.size() % 64 != 56) m.push_back(0);
    for (int i = 7; i >= 0; --i) m.push_back(std::uint8_t(bits >> (8 * i)));
    auto rotr = [](std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); };
    for (std::size_t off = 0; off < m.size(); off += 64) {
        std::uint32_t w[64];
        for (int i = 0; i < 16; ++i) w[i] = be32(&m[off + 4 * std::size_t(i)]);
        for (int i = 16; i < 64; ++i) {
            std::uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
            std::uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
        for (int i = 0; i < 64; ++i) {
            std::uint32_t t1 = hh + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + k[i] + w[i];
            std::uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
            hh = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
        h[4] += e;
        h[5] += f;
        h[6] += g;
        h[7] += hh;
    }
    std::string out;
    for (std::uint32_t v : h) out += fmt::format("{:08x}", v);
    return out;
}

// Reads a file with a registered format.
inline ImagePtr readPicture(const std::string& path, const std::string& format)
{
    registerImageFormats();
    auto stream = std::make_shared<MemoryStream>(readWholeFile(path));
    return ImageFileFormatProvider::find(format).read(stream);
}

// Runs a shell command and returns its exit status.
inline int run(const std::string& command)
{
    return std::system(command.c_str());
}

// What Pillow decodes from a picture: "WxH" and RGBA bytes; empty when Pillow cannot read it.
struct PillowPixels {
    std::string size;
    Bytes rgba;
};

// How the Pillow oracle departs from Pillow's own reading of a picture (see pillow_rgba.py).
enum class PillowRule {
    AsIs,
    // Indices past a palette show the entry of the index modulo the palette size, as the image
    // library reads them (Pillow shows a grey of the index).
    WrapPalette,
    // Greyscale PNG pictures are made from the samples Pillow decodes, 16-bit ones reduced to
    // their high byte (Pillow clips them to 255), with the colour key compared with the stored
    // samples (Pillow compares it with greys of 1, 2 and 4 bits scaled to 8).
    PngGreySamples,
};

// Decodes every picture with one run of Pillow (Debian's Python with python3-pil, not whatever
// python3 comes first on PATH): starting Python costs far more than decoding a small picture.
inline std::vector<PillowPixels> pillowRgba(const std::vector<std::string>& paths, PillowRule rule = PillowRule::AsIs)
{
    TempDir dir;
    const char* option = rule == PillowRule::WrapPalette      ? " --wrap-palette"
                         : rule == PillowRule::PngGreySamples ? " --png-grey-samples"
                                                              : "";
    std::string cmd = fmt::format("/usr/bin/python3 '{}/pillow_rgba.py'{}", QUILL_SI_TEST_DIR, option);
    for (std::size_t i = 0; i < paths.size(); ++i)
        cmd += fmt::format(" '{}' '{}'", paths[i], dir.file(std::to_string(i)));
    run(cmd);
    std::vector<PillowPixels> out(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (!fileExists(dir.file(std::to_string(i)))) continue;
        Bytes all = readWholeFile(dir.file(std::to_string(i)));
        auto nl = std::find(all.begin(), all.end(), std::uint8_t('\n'));
        out[i].size.assign(all.begin(), nl);
        out[i].rgba.assign(nl + 1, all.end());
    }
    return out;
}

}  // namespace quill::test
