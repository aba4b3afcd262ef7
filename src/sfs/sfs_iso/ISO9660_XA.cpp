/*
 * Serialises the area into the caller's 14 bytes: the ids go low byte first, while attributes
 * 0x8D55 become 8D 55.
 */
#include "ISO9660_XA.h"

#include <cstring>

#include "base/Bytes.h"

namespace quill {

void ISO9660_XA::encode(std::uint8_t* p) const
{
    putLe16(p, group_id);
    putLe16(p + 2, user_id);
    putBe16(p + 4, attributes);
    p[6] = signature[0];
    p[7] = signature[1];
    p[8] = file_number;
    std::memset(p + 9, 0, 5);
}

}  // namespace quill
