/*
 * Splits a float's bits over the immediates of two adjacent instructions, starting at the position
 * where addr_patch::apply leaves the stream.
 */
#include "LUI_ORI_float_patch.h"

#include <fmt/printf.h>

#include "MIPS.h"
#include "platform/Diagnostics.h"

namespace quill {

void LUI_ORI_float_patch::apply(Stream& exe, std::int64_t displace) const
{
    diagnostic(fmt::sprintf("PATCH(%08X) : %f", scriptAddress(), double(value())));
    addr_patch::apply(exe, displace);
    std::uint32_t bits = floatBits(value());
    std::uint64_t at = exe.position();
    exe.writeU16(std::uint16_t(bits >> 16));
    // In a little-endian word the immediate comes first, so the second one lies 4 bytes on.
    exe.seek(std::int64_t(at + 4));
    exe.writeU16(std::uint16_t(bits & 0xFFFF));
}

}  // namespace quill
