#include "LUI_float_patch.h"

#include <cstdio>

#include <fmt/printf.h>

#include "MIPS.h"

namespace quill {

void LUI_float_patch::apply(Stream& exe, std::int64_t displace) const
{
    fmt::printf("PATCH(%08X) : %f\n", scriptAddress(), double(value()));
    std::fflush(stdout);
    addr_patch::apply(exe, displace);
    set_LUI_Float(exe, exe.position(), value());
}

}  // namespace quill
