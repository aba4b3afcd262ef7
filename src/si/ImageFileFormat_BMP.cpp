/*
 * Recognises a bitmap by its first two bytes, provided 14 can be read; read goes straight to
 * BMPLoader without that check.
 */
#include "ImageFileFormat_BMP.h"

#include "BMPLoader.h"

namespace quill {

int ImageFileFormat_BMP::check(Stream& source)
{
    std::uint8_t head[14];
    if (readUpTo(source, head) != sizeof head) return 0;
    return head[0] == 'B' && head[1] == 'M' ? 10 : 0;
}

ImagePtr ImageFileFormat_BMP::read(const StreamPtr& source)
{
    return BMPLoader(*source).load();
}

}  // namespace quill
