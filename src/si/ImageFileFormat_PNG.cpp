/*
 * Tests the signature and leaves decoding to PNGLoader and encoding to PNGWriter.
 */
#include "ImageFileFormat_PNG.h"

#include <cstring>

#include "PNGLoader.h"
#include "PNGWriter.h"
#include "base/Error.h"

namespace quill {

int ImageFileFormat_PNG::check(Stream& source)
{
    static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::uint8_t head[8];
    if (readUpTo(source, head) != sizeof head) return 0;
    return std::memcmp(head, kSignature, 8) == 0 ? 10 : 0;
}

ImagePtr ImageFileFormat_PNG::read(const StreamPtr& source)
{
    // check consumes the 8 signature bytes and nothing rewinds the stream, so PNGLoader receives
    // it positioned just after them.
    if (check(*source) == 0) fail("Not a PNG file");
    return PNGLoader(*source).load();
}

bool ImageFileFormat_PNG::write(const Image& image, const StreamPtr& target)
{
    PNGWriter::write(image, *target);
    return true;
}

}  // namespace quill
