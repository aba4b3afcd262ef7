/*
 * Serialises one path table record, with the table type choosing the byte order of its two
 * numbers.
 */
#include "PathTableRecord.h"

#include <cstring>

namespace quill {

Bytes PathTableRecord::encode(Type type) const
{
    Bytes out(size());
    // The length has one byte, so names must not exceed 255.
    out[0] = std::uint8_t(name.size());
    out[1] = 0;
    if (type == L) {
        putLe32(out.data() + 2, extent);
        putLe16(out.data() + 6, parent_number);
    } else {
        putBe32(out.data() + 2, extent);
        putBe16(out.data() + 6, parent_number);
    }
    std::memcpy(out.data() + 8, name.data(), name.size());
    return out;
}

}  // namespace quill
