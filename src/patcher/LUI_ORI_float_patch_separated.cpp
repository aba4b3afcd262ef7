#include "LUI_ORI_float_patch_separated.h"

#include <cstdio>

#include <fmt/printf.h>

namespace quill {

void LUI_ORI_float_patch_separated::apply(Stream& exe, std::int64_t displace) const
{
    fmt::printf("PATCH(%08X,%08X) : %f\n", luiAddress_, oriAddress_, double(value_));
    std::fflush(stdout);
    checkSites(exe, displace);
    // Both positions are given: a file offset of 0 is a real position here, not "wherever the
    // stream happens to be".
    LOAD_32BIT(exe, patchOffset(exe, luiAddress_, 4, displace), patchOffset(exe, oriAddress_, 4, displace),
               registerA_, registerB_, value_);
}

}  // namespace quill
