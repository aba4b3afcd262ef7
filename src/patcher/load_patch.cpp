#include "load_patch.h"

#include <fmt/printf.h>

#include "MIPS.h"
#include "base/Error.h"
#include "platform/Diagnostics.h"

namespace quill {

void load_patch::apply(Stream& exe, std::int64_t displace) const
{
    diagnostic(fmt::sprintf("load_patch(%08X, %08X) : %08X", low_, high_, value_));
    checkSites(exe, displace);
    std::uint64_t lowAt = patchOffset(exe, low_, 4, displace);
    std::uint64_t highAt = patchOffset(exe, high_, 4, displace);
    exe.seek(std::int64_t(lowAt));
    std::uint32_t a = exe.readU32();
    exe.seek(std::int64_t(highAt));
    std::uint32_t b = exe.readU32();

    std::uint32_t upper = (b & 0xFFFF) << 16;
    if ((a >> 26) != kOpSB) a = setBits(a, kOpADDIU, 26, 6);
    // Addresses are 32-bit and the processor's addition wraps, so the reach is measured in
    // 32-bit arithmetic: LUI 0 with an offset of -16 does reach FFFFFFF0.
    std::int32_t difference = std::int32_t(value_ - upper);
    if (difference < -32768 || difference > 32767) {
        throw Error(fmt::sprintf("load_patch(%08X, %08X): target %08X is out of reach of the upper half %08X", low_,
                                 high_, value_, upper));
    }
    a = setBits(a, std::uint32_t(difference), 0, 16);
    exe.seek(std::int64_t(lowAt));
    exe.writeU32(a);
}

}  // namespace quill
