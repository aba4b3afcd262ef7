// A float loaded into a register by a LUI and an ORI at two separate addresses, both written
// whole with the chosen registers ("F4" with two addresses): LUI a, upper; ORI b, a, lower.
#pragma once

#include "IPatch.h"
#include "MIPS.h"

namespace quill {

class LUI_ORI_float_patch_separated : public IPatch {
public:
    LUI_ORI_float_patch_separated(std::uint32_t luiAddress, std::uint32_t oriAddress, MIPS_REGS registerA,
                                  MIPS_REGS registerB, float value)
        : luiAddress_(luiAddress), oriAddress_(oriAddress), registerA_(registerA), registerB_(registerB), value_(value)
    {
    }

    // Prints "PATCH(%08X,%08X) : %f".
    void apply(Stream& exe, std::int64_t displace) const override;
    PatchKind kind() const override { return PatchKind::LuiOriFloatSeparated; }
    std::vector<PatchSite> sites() const override
    {
        return {{luiAddress_, 4, PatchSite::Role::LuiWord}, {oriAddress_, 4, PatchSite::Role::OriWord}};
    }

    std::uint32_t luiAddress() const { return luiAddress_; }
    std::uint32_t oriAddress() const { return oriAddress_; }
    MIPS_REGS registerA() const { return registerA_; }
    MIPS_REGS registerB() const { return registerB_; }
    float value() const { return value_; }

private:
    std::uint32_t luiAddress_;
    std::uint32_t oriAddress_;
    MIPS_REGS registerA_;
    MIPS_REGS registerB_;
    float value_;
};

}  // namespace quill
