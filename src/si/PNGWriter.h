// Encodes any Image as an 8-bit PNG: a palette PNG (with tRNS when some entry is not opaque)
// for paletted images whose palette PNG can express, an RGBA PNG for everything else. The rows
// are unfiltered and compressed at zlib level 9 into one IDAT chunk.
#pragma once

#include "Image.h"

namespace quill {

class PNGWriter {
public:
    static void write(const Image& image, Stream& target);

private:
    static void writeChunk(Stream& target, const char* type, ByteSpan data);
};

}  // namespace quill
