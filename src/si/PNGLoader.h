// Decodes a PNG file (ISO/IEC 15948) into a Bitmap32 (truecolour, truecolour with alpha) or a
// Bitmap8 (palette). Besides the 8-bit, non-interlaced files that quill itself writes, it reads
// palette files of 1, 2 and 4 bits per index (image editors save small palettes that way),
// 16-bit truecolour (reduced to their high byte) and Adam7-interlaced files, so that no file decodes to
// wrong pixels; greyscale files are refused.
#pragma once

#include <vector>

#include "Image.h"
#include "RGBA.h"

namespace quill {

class PNGLoader {
public:
    // source is positioned after the 8-byte signature.
    explicit PNGLoader(Stream& source) : source_(source) {}

    ImagePtr load();

private:
    void readHeader(ByteSpan data);
    void readPalette(ByteSpan data);
    void readTransparency(ByteSpan data);
    ImagePtr decode();
    Bytes inflateData(std::uint64_t rawSize);
    void storePixel(Image& image, int x, int y, const std::uint8_t* row, std::uint32_t column);

    Stream& source_;
    bool haveHeader_ = false;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    unsigned bitDepth_ = 0;
    unsigned colourType_ = 0;
    unsigned interlace_ = 0;
    unsigned channels_ = 0;
    std::vector<RGBA> palette_;
    Bytes compressed_;
};

}  // namespace quill
