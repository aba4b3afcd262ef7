/*
 * Writes an integer cut to its size, refusing sizes other than 2, 4 and 8 before the stream is
 * touched: 0x12345 with size 2 becomes 0x2345.
 */
#include "int_patch.h"

#include "base/Error.h"

namespace quill {

void int_patch::apply(Stream& exe, std::int64_t displace) const
{
    if (size_ != 2 && size_ != 4 && size_ != 8) fail("int_patch size must be 2, 4 or 8");
    addr_patch::apply(exe, displace);
    if (size_ == 2)
        exe.writeU16(std::uint16_t(value_));
    else if (size_ == 4)
        exe.writeU32(std::uint32_t(value_));
    else
        exe.writeU64(value_);
}

}  // namespace quill
