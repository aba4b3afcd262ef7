#include "BMPLoader.h"

#include <algorithm>
#include <bit>

#include <fmt/printf.h>

#include "Bitmap32.h"
#include "Bitmap8.h"
#include "ImageFileFormat.h"
#include "base/Error.h"
#include "stream/InputLimits.h"

namespace quill {

namespace {

constexpr std::uint32_t kFileHeaderSize = 14;
constexpr std::uint32_t kCoreHeaderSize = 12;
// OS/2 2.x headers may stop after any field from the bit count on.
constexpr std::uint32_t kShortestInfoHeader = 16;
// Headers of 52 bytes and more hold the red, green and blue masks, of 56 and more the alpha one.
constexpr std::uint32_t kMasksInHeader = 52;
constexpr std::uint32_t kAlphaMaskInHeader = 56;
// The longest header read: version 5.
constexpr std::uint32_t kLongestHeader = 124;

enum Compression : std::uint32_t { kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3, kJpeg = 4, kPng = 5 };

// A run-length picture may leave pixels out (the codes for end of line, end of picture and a
// jump), so its data does not bound its size; no encoder that writes every row needs more than
// 1024 pixels for a byte of data, and the bound keeps a small file from asking for a huge
// picture.
constexpr std::uint64_t kMaxRunLengthRatio = 1024;

std::string compressionName(std::uint32_t compression)
{
    switch (compression) {
        case kRle8:
            return "RLE8";
        case kRle4:
            return "RLE4";
        case kBitFields:
            return "bit fields";
        case kJpeg:
            return "JPEG";
        case kPng:
            return "PNG";
        case 6:
            return "alpha bit fields";
        default:
            return std::to_string(compression);
    }
}

}  // namespace

BMPLoader::Channel::Channel(std::uint32_t m) : mask(m)
{
    if (m == 0) return;
    shift = unsigned(std::countr_zero(m));
    max = m >> shift;
}

std::uint8_t BMPLoader::Channel::decode(std::uint32_t pixel, std::uint8_t fallback) const
{
    if (max == 0) return fallback;
    // Truncated, as Pillow scales 5-bit fields (an 8-bit field is kept as it is).
    return std::uint8_t(std::uint64_t((pixel & mask) >> shift) * 255 / max);
}

std::uint64_t BMPLoader::bytesLeftFrom(std::uint64_t offset) const
{
    const std::uint64_t end = source_.size();
    return end - std::min(end, start_ + offset);
}

void BMPLoader::readHeaders()
{
    std::uint8_t fileHeader[kFileHeaderSize + 4];
    if (readUpTo(source_, fileHeader) != sizeof fileHeader) fail("Truncated BMP file");
    dataOffset_ = le32(fileHeader + 10);
    headerSize_ = le32(fileHeader + 14);
    if (headerSize_ == kCoreHeaderSize) {
        std::uint8_t h[kCoreHeaderSize - 4];
        if (readUpTo(source_, h) != sizeof h) fail("Truncated BMP file");
        width_ = le16(h);
        height_ = le16(h + 2);
        planes_ = le16(h + 4);
        bpp_ = le16(h + 6);
        entrySize_ = 3;
    } else if (headerSize_ >= kShortestInfoHeader) {
        std::uint8_t h[kLongestHeader - 4] = {};
        std::size_t want = std::min(headerSize_, kLongestHeader) - 4;
        if (readUpTo(source_, MutableByteSpan(h, want)) != want) fail("Truncated BMP file");
        width_ = std::int32_t(le32(h));
        height_ = std::int32_t(le32(h + 4));
        planes_ = le16(h + 8);
        bpp_ = le16(h + 10);
        compression_ = le32(h + 12);
        coloursUsed_ = le32(h + 28);
        for (int i = 0; i < 4; ++i) headerMasks_[i] = le32(h + 36 + 4 * i);
    } else {
        fail(fmt::sprintf("BMP header size %d not supported", headerSize_));
    }
    // A negative height marks rows stored top to bottom.
    topDown_ = height_ < 0;
    if (topDown_) height_ = -height_;
    if (width_ < 0 || height_ > INT32_MAX) fail(fmt::sprintf("Invalid BMP size %dx%d", width_, height_));
    // Run-length data may stand for a picture a thousand times its size (see kMaxRunLengthRatio).
    checkPictureSize("BMP", std::uint64_t(width_), std::uint64_t(height_));
}

void BMPLoader::checkFormat() const
{
    if (planes_ > 1) fail("Only supported 1 bitplane");
    if (bpp_ != 1 && bpp_ != 4 && bpp_ != 8 && bpp_ != 16 && bpp_ != 24 && bpp_ != 32)
        fail(fmt::sprintf("BPP %d not supported", bpp_));
    bool fits = false;
    switch (compression_) {
        case kRgb:
            fits = true;
            break;
        case kRle8:
            fits = bpp_ == 8;
            break;
        case kRle4:
            fits = bpp_ == 4;
            break;
        case kBitFields:
            fits = bpp_ == 16 || bpp_ == 24 || bpp_ == 32;
            break;
        default:
            fail(fmt::sprintf("BMP compression %s is not supported", compressionName(compression_)));
    }
    if (!fits)
        fail(fmt::sprintf("BMP compression %s with %d bits per pixel is not supported", compressionName(compression_),
                          bpp_));
}

void BMPLoader::readMasks()
{
    std::uint32_t masks[4] = {0, 0, 0, 0};
    if (compression_ != kBitFields) {
        // Without masks, 16-bit pixels are 5:5:5 and 32-bit ones carry an unused byte (Windows
        // ignores a header's masks for these).
        if (bpp_ == 16) {
            masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
        } else {
            masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
        }
    } else if (headerSize_ >= kMasksInHeader) {
        std::copy_n(headerMasks_, 3, masks);
        if (headerSize_ >= kAlphaMaskInHeader) masks[3] = headerMasks_[3];
    } else {
        // The three masks follow a shorter header.
        std::uint8_t m[12];
        source_.seek(std::int64_t(start_ + kFileHeaderSize + headerSize_));
        if (readUpTo(source_, m) != sizeof m) fail("Truncated BMP file");
        for (int i = 0; i < 3; ++i) masks[i] = le32(m + 4 * i);
    }
    red_ = Channel(masks[0]);
    green_ = Channel(masks[1]);
    blue_ = Channel(masks[2]);
    alpha_ = Channel(masks[3]);
}

std::shared_ptr<Bitmap8> BMPLoader::readPalette()
{
    const std::uint64_t count = coloursUsed_ != 0 ? coloursUsed_ : std::uint64_t(1) << bpp_;
    const std::uint64_t paletteStart = kFileHeaderSize + headerSize_;
    // The palette must be in the file before its size sizes the palette.
    if (count * entrySize_ > bytesLeftFrom(paletteStart))
        fail(fmt::sprintf("BMP palette of %d colours does not fit in the file", count));
    auto bitmap = std::make_shared<Bitmap8>(int(width_), int(height_));
    source_.seek(std::int64_t(start_ + paletteStart));
    Bytes entries = source_.readBytes(std::size_t(count * entrySize_));
    bitmap->setPaletteCount(int(count));
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint8_t* e = entries.data() + i * entrySize_;
        bitmap->setPaletteColor(int(i), RGBA(e[2], e[1], e[0], 255));
    }
    return bitmap;
}

void BMPLoader::readRows(Image& image)
{
    const std::uint64_t stride = (std::uint64_t(width_) * bpp_ + 31) / 32 * 4;
    source_.seek(std::int64_t(start_ + dataOffset_));
    Bytes row(std::size_t(stride), 0);
    const unsigned bytesPerPixel = bpp_ / 8;
    for (std::int64_t r = 0; r < height_; ++r) {
        // Only the padding of the last row may be missing (checked before).
        std::fill(row.begin(), row.end(), 0);
        readUpTo(source_, row);
        const int y = rowY(r);
        for (int x = 0; x < int(width_); ++x) {
            if (bpp_ <= 8) {
                // Indices below 8 bits are packed from the high bits of each byte on.
                const std::size_t bit = std::size_t(x) * bpp_;
                const unsigned shift = 8 - bpp_ - unsigned(bit % 8);
                image.set(x, y, (row[bit / 8] >> shift) & ((1u << bpp_) - 1));
                continue;
            }
            const std::uint8_t* p = row.data() + std::size_t(x) * bytesPerPixel;
            std::uint32_t v = 0;
            for (unsigned i = 0; i < bytesPerPixel; ++i) v |= std::uint32_t(p[i]) << (8 * i);
            image.set32(x, y, RGBA(red_.decode(v, 0), green_.decode(v, 0), blue_.decode(v, 0), alpha_.decode(v, 255)));
        }
    }
}

// RLE8 and RLE4 data is a series of byte pairs. A pair n, v with n > 0 is a run of n pixels: v
// for RLE8, the two nibbles of v in turn (high first) for RLE4. A pair 0, c is a code: 0 ends
// the row, 1 ends the picture, 2 moves right and up by the next two bytes, and c >= 3 is c
// pixels stored as they are (bytes, or nibbles high first), padded to an even number of bytes.
// Pixels left out keep index 0. Pixels past the end of a row go on into the next row stored,
// as ImageMagick places them (Pillow carries on only the pixels stored as they are); pixels
// past the last row are dropped.
void BMPLoader::readRunLength(Bitmap8& image)
{
    const std::uint64_t left = bytesLeftFrom(dataOffset_);
    source_.seek(std::int64_t(start_ + dataOffset_));
    const Bytes data = source_.readBytes(std::size_t(left));
    const bool nibbles = compression_ == kRle4;
    const std::uint64_t total = std::uint64_t(width_) * std::uint64_t(height_);
    std::size_t at = 0;
    // The row stored and the column in it, which may run past the row's end.
    std::uint64_t row = 0, x = 0;
    auto take = [&](std::size_t n) {
        if (n > data.size() - at) fail("Truncated BMP pixel data");
        const std::uint8_t* p = data.data() + at;
        at += n;
        return p;
    };
    auto put = [&](std::uint32_t index) {
        // Past the last row nothing is placed; below it the position cannot overflow, as rows
        // and columns grow by at most 255 for every two bytes of data.
        const std::uint64_t column = x++;
        if (row >= std::uint64_t(height_)) return;
        const std::uint64_t pos = row * std::uint64_t(width_) + column;
        if (pos < total)
            image.set(int(pos % std::uint64_t(width_)), rowY(std::int64_t(pos / std::uint64_t(width_))), index);
    };
    while (true) {
        const std::uint8_t* pair = take(2);
        const unsigned n = pair[0], v = pair[1];
        if (n > 0) {
            for (unsigned i = 0; i < n; ++i) put(nibbles ? (i % 2 ? v & 0x0F : v >> 4) : v);
            continue;
        }
        if (v == 0) {
            x = 0;
            ++row;
        } else if (v == 1) {
            return;
        } else if (v == 2) {
            const std::uint8_t* delta = take(2);
            x += delta[0];
            row += delta[1];
        } else {
            const std::size_t bytes = nibbles ? (v + 1) / 2 : v;
            const std::uint8_t* p = take(bytes + bytes % 2);
            for (unsigned i = 0; i < v; ++i) put(nibbles ? (i % 2 ? p[i / 2] & 0x0F : p[i / 2] >> 4) : p[i]);
        }
    }
}

ImagePtr BMPLoader::load()
{
    readHeaders();
    checkFormat();

    const std::uint64_t pixelCount = std::uint64_t(width_) * std::uint64_t(height_);
    const std::uint64_t dataBytes = bytesLeftFrom(dataOffset_);
    if (compression_ == kRle8 || compression_ == kRle4) {
        // The run-length data bounds the picture it may ask for (see kMaxRunLengthRatio).
        if (pixelCount > dataBytes * kMaxRunLengthRatio)
            fail(fmt::sprintf("BMP run-length data too short for a %dx%d picture", width_, height_));
    } else {
        // Every row must be in the file before the picture sizes its pixels; only the padding
        // of the last row may be missing.
        const std::uint64_t stride = (std::uint64_t(width_) * bpp_ + 31) / 32 * 4;
        const std::uint64_t rowData = (std::uint64_t(width_) * bpp_ + 7) / 8;
        const std::uint64_t needed = height_ > 0 ? std::uint64_t(height_ - 1) * stride + rowData : 0;
        if (needed > dataBytes) fail("Truncated BMP pixel data");
    }

    std::shared_ptr<Bitmap8> paletted;
    ImagePtr image;
    if (bpp_ <= 8) {
        image = paletted = readPalette();
    } else {
        readMasks();
        image = std::make_shared<Bitmap32>(int(width_), int(height_));
    }
    // An empty picture has no rows to read: without rows the width is not backed by any data
    // and must not size the row buffer, and rows of no bytes would not limit the height.
    if (height_ == 0 || width_ == 0) return image;
    if (compression_ == kRle8 || compression_ == kRle4)
        readRunLength(*paletted);
    else
        readRows(*image);
    return image;
}

}  // namespace quill
