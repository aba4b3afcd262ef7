// Decodes a PNG file (ISO/IEC 15948) into a Bitmap32 (greyscale, truecolour, either with alpha)
// or a Bitmap8 (palette). Besides the 8-bit, non-interlaced files that quill itself writes, it
// reads what image editors save: palettes of 1, 2 and 4 bits per index, greys of 1, 2, 4, 8 and
// 16 bits, 16-bit samples (reduced to their high byte), the colour key of a tRNS chunk in
// greyscale and truecolour files, and Adam7-interlaced files.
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
    // Sample channel of pixel column in an unfiltered row, at the file's bit depth.
    std::uint32_t sample(const std::uint8_t* row, std::uint32_t column, unsigned channel) const;
    // A grey or colour sample as an 8-bit channel.
    std::uint8_t toByte(std::uint32_t sample) const;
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
    // The tRNS colour key of a greyscale (one sample) or truecolour (three) picture.
    bool haveKey_ = false;
    std::uint32_t key_[3] = {0, 0, 0};
    Bytes compressed_;
};

}  // namespace quill
