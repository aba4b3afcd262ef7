#include "PNGLoader.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include <fmt/printf.h>
#include <zlib.h>

#include "Bitmap32.h"
#include "Bitmap8.h"
#include "base/Error.h"
#include "stream/InputLimits.h"

namespace quill {

namespace {

// Deflate cannot expand data more than about 1032 times.
constexpr std::uint64_t kMaxDeflateRatio = 1032;

struct Pass {
    int x0, y0, dx, dy;
};
// The seven passes of Adam7 (ISO/IEC 15948, 8.2), and the single pass of a plain file.
constexpr Pass kAdam7[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                            {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
constexpr Pass kSinglePass[1] = {{0, 0, 1, 1}};

std::uint32_t passSize(std::uint32_t size, int start, int step)
{
    return size > std::uint32_t(start) ? (size - std::uint32_t(start) + std::uint32_t(step) - 1) / std::uint32_t(step)
                                       : 0;
}

// The Paeth predictor (ISO/IEC 15948, 9.4): the left byte wins ties with both others, then the
// byte above.
std::uint8_t paeth(int a, int b, int c)
{
    int p = a + b - c;
    int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return std::uint8_t(a);
    if (pb <= pc) return std::uint8_t(b);
    return std::uint8_t(c);
}

}  // namespace

ImagePtr PNGLoader::load()
{
    bool ended = false;
    while (!ended) {
        std::uint8_t head[8];
        std::size_t got = 0;
        while (got < sizeof head) {
            std::size_t n = source_.read(MutableByteSpan(head + got, sizeof head - got));
            if (n == 0) break;
            got += n;
        }
        if (got == 0) break;
        if (got < sizeof head) fail("Truncated PNG file");
        std::uint32_t length = be32(head);
        std::string type(reinterpret_cast<const char*>(head + 4), 4);
        // Chunk lengths are limited to 2^31 - 1, and the data and its CRC must be in the file
        // before the length sizes a buffer.
        if (length > 0x7FFFFFFFu) fail("Invalid PNG chunk length");
        std::uint64_t left = source_.size() - std::min(source_.size(), source_.position());
        if (std::uint64_t(length) + 4 > left) fail("Truncated PNG file");
        std::uint64_t dataStart = source_.position();

        // The chunks the picture is made of; the others are skipped unread.
        const bool used = type == "IHDR" || type == "PLTE" || type == "tRNS" || type == "IDAT" || type == "IEND";
        if (!used) {
            source_.seek(std::int64_t(dataStart + length + 4));
            continue;
        }
        if (type != "IHDR" && !haveHeader_) fail(fmt::sprintf("PNG chunk %s before IHDR", type));
        Bytes data;
        ByteSpan span;
        if (type == "IDAT") {
            std::size_t at = compressed_.size();
            compressed_.resize(at + length);
            source_.readExact(MutableByteSpan(compressed_.data() + at, length));
            span = ByteSpan(compressed_.data() + at, length);
        } else {
            data = source_.readBytes(length);
            span = data;
        }
        // A damaged chunk would decode to wrong pixels, or to none, without a word: its CRC (of
        // type and data, ISO/IEC 15948, 5.3) must match.
        std::uint8_t crc[4];
        source_.readExact(crc);
        uLong expected = crc32(0, head + 4, 4);
        // (zlib takes a null buffer, as an empty chunk's may be, as a request for the initial
        // value.)
        if (!span.empty()) expected = crc32(expected, span.data(), uInt(span.size()));
        if (expected != be32(crc)) fail(fmt::sprintf("PNG chunk %s is damaged (CRC mismatch)", type));

        if (type == "IHDR") {
            if (haveHeader_) fail("PNG with more than one IHDR");
            readHeader(span);
        } else if (type == "PLTE") {
            readPalette(span);
        } else if (type == "tRNS") {
            readTransparency(span);
        } else if (type == "IEND") {
            ended = true;
        }
    }
    if (!haveHeader_) fail("PNG file without IHDR");
    if (!ended) fail("Truncated PNG file");
    return decode();
}

void PNGLoader::readHeader(ByteSpan d)
{
    if (d.size() < 13) fail("Invalid IHDR");
    width_ = be32(&d[0]);
    height_ = be32(&d[4]);
    bitDepth_ = d[8];
    colourType_ = d[9];
    unsigned compression = d[10], filter = d[11];
    interlace_ = d[12];
    // Samples per pixel by colour type (ISO/IEC 15948, 11.2.2): greyscale, truecolour, palette
    // index, greyscale with alpha, truecolour with alpha.
    switch (colourType_) {
        case 0:
            channels_ = 1;
            break;
        case 2:
            channels_ = 3;
            break;
        case 3:
            channels_ = 1;
            break;
        case 4:
            channels_ = 2;
            break;
        case 6:
            channels_ = 4;
            break;
        default:
            fail("Invalid image type");
    }
    // The bit depths the standard allows for each colour type; any other would misplace every
    // sample.
    bool depthOk = false;
    switch (colourType_) {
        case 0:
            depthOk = bitDepth_ == 1 || bitDepth_ == 2 || bitDepth_ == 4 || bitDepth_ == 8 || bitDepth_ == 16;
            break;
        case 3:
            depthOk = bitDepth_ == 1 || bitDepth_ == 2 || bitDepth_ == 4 || bitDepth_ == 8;
            break;
        default:
            depthOk = bitDepth_ == 8 || bitDepth_ == 16;
    }
    if (!depthOk) fail(fmt::sprintf("PNG bit depth %d not supported for colour type %d", bitDepth_, colourType_));
    if (compression != 0) fail(fmt::sprintf("Invalid PNG compression method %d", compression));
    if (filter != 0) fail(fmt::sprintf("Invalid PNG filter method %d", filter));
    if (interlace_ > 1) fail(fmt::sprintf("Invalid PNG interlace method %d", interlace_));
    if (width_ == 0 || height_ == 0 || width_ > 0x7FFFFFFFu || height_ > 0x7FFFFFFFu)
        fail(fmt::sprintf("Invalid PNG size %dx%d", width_, height_));
    // The decoder also checks that the compressed data can hold the rows; the picture limits
    // keep a small file of highly compressible zeros from asking for more memory than any real
    // picture needs.
    checkPictureSize("PNG", width_, height_);
    haveHeader_ = true;
}

void PNGLoader::readPalette(ByteSpan d)
{
    if (d.size() % 3 != 0) fail("Invalid Palette");
    palette_.clear();
    for (std::size_t i = 0; i + 2 < d.size(); i += 3) palette_.push_back(RGBA(d[i], d[i + 1], d[i + 2], 255));
}

void PNGLoader::readTransparency(ByteSpan d)
{
    switch (colourType_) {
        case 3:
            // Alpha values beyond the palette have no entry to go to.
            for (std::size_t i = 0; i < d.size(); ++i) {
                if (i >= palette_.size()) fail(paletteIndexError(int(i), int(palette_.size())));
                palette_[i].a = d[i];
            }
            break;
        case 0:
        case 2:
            // One colour key: a 16-bit sample for each channel (ISO/IEC 15948, 11.3.2.1).
            if (d.size() != 2 * channels_)
                fail(fmt::sprintf("Invalid PNG transparency of %d bytes for colour type %d", d.size(), colourType_));
            for (unsigned c = 0; c < channels_; ++c) key_[c] = be16(&d[2 * c]);
            haveKey_ = true;
            break;
        default:
            // Pictures with an alpha channel may not carry tRNS; like libpng, the chunk is
            // ignored.
            break;
    }
}

Bytes PNGLoader::inflateData(std::uint64_t rawSize)
{
    // The compressed data must be able to hold the rows before they size a buffer.
    if (rawSize / kMaxDeflateRatio > compressed_.size())
        fail(fmt::sprintf("PNG image data too short for a %dx%d picture", width_, height_));
    Bytes raw(static_cast<std::size_t>(rawSize));
    z_stream z{};
    if (inflateInit(&z) != Z_OK) fail("zlib initialisation failed");
    std::size_t inPos = 0;
    z.next_out = raw.data();
    z.avail_out = uInt(raw.size());
    int rc = Z_OK;
    while (z.avail_out > 0) {
        if (z.avail_in == 0 && inPos < compressed_.size()) {
            std::size_t n = std::min<std::size_t>(compressed_.size() - inPos, 1u << 30);
            z.next_in = compressed_.data() + inPos;
            z.avail_in = uInt(n);
            inPos += n;
        }
        rc = inflate(&z, Z_NO_FLUSH);
        if (rc == Z_STREAM_END) break;
        if (rc == Z_BUF_ERROR && z.avail_in == 0 && inPos >= compressed_.size()) break;
        if (rc != Z_OK) {
            std::string message = z.msg ? z.msg : "unknown error";
            inflateEnd(&z);
            fail(fmt::sprintf("Corrupt PNG image data (zlib: %s)", message));
        }
    }
    std::size_t produced = raw.size() - z.avail_out;
    inflateEnd(&z);
    if (produced < raw.size()) fail("PNG image data is truncated");
    return raw;
}

std::uint32_t PNGLoader::sample(const std::uint8_t* row, std::uint32_t column, unsigned channel) const
{
    const std::size_t index = std::size_t(column) * channels_ + channel;
    if (bitDepth_ == 16) return be16(row + 2 * index);
    if (bitDepth_ == 8) return row[index];
    // Samples below 8 bits are packed from the high bits of each byte on.
    const std::size_t bit = index * bitDepth_;
    const unsigned shift = 8 - bitDepth_ - unsigned(bit % 8);
    return (row[bit / 8] >> shift) & ((1u << bitDepth_) - 1);
}

std::uint8_t PNGLoader::toByte(std::uint32_t sample) const
{
    // 16-bit samples keep their high byte, as libpng's strip-16 and Pillow do; greys of 1, 2
    // and 4 bits are scaled to the full range (ISO/IEC 15948, 13.12).
    if (bitDepth_ == 16) return std::uint8_t(sample >> 8);
    if (bitDepth_ == 8) return std::uint8_t(sample);
    return std::uint8_t(sample * 255 / ((1u << bitDepth_) - 1));
}

void PNGLoader::storePixel(Image& image, int x, int y, const std::uint8_t* row, std::uint32_t column)
{
    if (colourType_ == 3) {
        image.set(x, y, sample(row, column, 0));
        return;
    }
    std::uint32_t s[4] = {0, 0, 0, 0};
    for (unsigned c = 0; c < channels_; ++c) s[c] = sample(row, column, c);
    RGBA colour;
    if (colourType_ == 0 || colourType_ == 4) {
        std::uint8_t grey = toByte(s[0]);
        colour = RGBA(grey, grey, grey, colourType_ == 4 ? toByte(s[1]) : 255);
    } else {
        colour = RGBA(toByte(s[0]), toByte(s[1]), toByte(s[2]), colourType_ == 6 ? toByte(s[3]) : 255);
    }
    // The key is compared with the samples as stored, before 16-bit ones lose their low byte;
    // a keyed pixel keeps its colour, as libpng and Pillow give it.
    if (haveKey_ && std::equal(s, s + channels_, key_)) colour.a = 0;
    image.set32(x, y, colour);
}

ImagePtr PNGLoader::decode()
{
    const unsigned bitsPerPixel = channels_ * bitDepth_;
    const std::size_t filterStep = std::max(1u, bitsPerPixel / 8);
    std::span<const Pass> passes = interlace_ ? std::span<const Pass>(kAdam7) : std::span<const Pass>(kSinglePass);

    std::uint64_t rawSize = 0;
    for (const Pass& pass : passes) {
        std::uint64_t pw = passSize(width_, pass.x0, pass.dx), ph = passSize(height_, pass.y0, pass.dy);
        if (pw && ph) rawSize += ph * (1 + (pw * bitsPerPixel + 7) / 8);
    }
    Bytes raw = inflateData(rawSize);

    ImagePtr image;
    if (colourType_ == 3) {
        auto bitmap = std::make_shared<Bitmap8>(int(width_), int(height_));
        bitmap->setPaletteCount(int(palette_.size()));
        for (std::size_t i = 0; i < palette_.size(); ++i) bitmap->setPaletteColor(int(i), palette_[i]);
        image = bitmap;
    } else {
        image = std::make_shared<Bitmap32>(int(width_), int(height_));
    }

    std::size_t at = 0;
    for (const Pass& pass : passes) {
        std::uint32_t pw = passSize(width_, pass.x0, pass.dx), ph = passSize(height_, pass.y0, pass.dy);
        if (pw == 0 || ph == 0) continue;
        std::size_t rowBytes = (std::size_t(pw) * bitsPerPixel + 7) / 8;
        // The previous row starts as zeros, which makes the first row's predictors standard.
        Bytes previous(rowBytes, 0), current(rowBytes);
        for (std::uint32_t j = 0; j < ph; ++j) {
            unsigned filter = raw[at++];
            std::copy_n(raw.begin() + std::ptrdiff_t(at), rowBytes, current.begin());
            at += rowBytes;
            for (std::size_t i = 0; i < rowBytes; ++i) {
                int left = i >= filterStep ? current[i - filterStep] : 0;
                int up = previous[i];
                int upLeft = i >= filterStep ? previous[i - filterStep] : 0;
                switch (filter) {
                    case 0:
                        break;
                    case 1:
                        current[i] = std::uint8_t(current[i] + left);
                        break;
                    case 2:
                        current[i] = std::uint8_t(current[i] + up);
                        break;
                    case 3:
                        current[i] = std::uint8_t(current[i] + (left + up) / 2);
                        break;
                    case 4:
                        current[i] = std::uint8_t(current[i] + paeth(left, up, upLeft));
                        break;
                    default:
                        // In hexadecimal, as the "0x" says: the byte 0x10 reads "0x10".
                        fail(fmt::sprintf("Row filter 0x%02X unsupported", filter));
                }
            }
            int y = pass.y0 + int(j) * pass.dy;
            for (std::uint32_t i = 0; i < pw; ++i) storePixel(*image, pass.x0 + int(i) * pass.dx, y, current.data(), i);
            std::swap(previous, current);
        }
    }
    return image;
}

}  // namespace quill
