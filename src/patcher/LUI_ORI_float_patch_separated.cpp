#include "LUI_ORI_float_patch_separated.h"

#include <fmt/printf.h>

#include "platform/Diagnostics.h"

namespace quill {

void LUI_ORI_float_patch_separated::apply(Stream& exe, std::int64_t displace) const
{
    diagnostic(fmt::sprintf("PATCH(%08X,%08X) : %f", luiAddress_, oriAddress_, double(value_)));
    checkSites(exe, displace);
    // Both positions are given: a file offset of 0 is a real position here, not "wherever the
    // stream happens to be".
    LOAD_32BIT(exe, patchOffset(exe, luiAddress_, 4, displace), patchOffset(exe, oriAddress_, 4, displace), registerA_,
               registerB_, value_);
}

}  // namespace quill
