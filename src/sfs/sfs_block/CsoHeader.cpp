/*
 * Converts the header field by field, so struct padding and host byte order stay out of the file.
 */
#include "CsoHeader.h"

#include "base/Bytes.h"

namespace quill {

// No value is checked here; the caller must do that.
CsoHeader CsoHeader::decode(const std::uint8_t* p)
{
    CsoHeader h;
    for (int i = 0; i < 4; ++i) h.magic[i] = p[i];
    h.header_size = le32(p + 4);
    h.total_bytes = le64(p + 8);
    h.block_size = le32(p + 16);
    h.version = p[20];
    h.align = p[21];
    return h;
}

void CsoHeader::encode(std::uint8_t* p) const
{
    for (int i = 0; i < 4; ++i) p[i] = magic[i];
    putLe32(p + 4, header_size);
    putLe64(p + 8, total_bytes);
    putLe32(p + 16, block_size);
    p[20] = version;
    p[21] = align;
    // Set because the caller's buffer may be uninitialised.
    p[22] = 0;
    p[23] = 0;
}

}  // namespace quill
