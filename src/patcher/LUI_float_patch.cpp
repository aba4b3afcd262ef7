/*
 * Writes a float's upper half through set_LUI_Float, at the stream position that addr_patch::apply
 * leaves behind.
 */
#include "LUI_float_patch.h"

#include <fmt/printf.h>

#include "MIPS.h"
#include "platform/Diagnostics.h"

namespace quill {

void LUI_float_patch::apply(Stream& exe, std::int64_t displace) const
{
    diagnostic(fmt::sprintf("PATCH(%08X) : %f", scriptAddress(), double(value())));
    addr_patch::apply(exe, displace);
    set_LUI_Float(exe, exe.position(), value());
}

}  // namespace quill
