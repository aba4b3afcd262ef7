// Re-aims an address that a LUI (at `high`) and an instruction with a signed 16-bit offset (at
// `low`) form together: the offset is recomputed so that the pair reaches `value`, while the
// LUI stays as it is. The instruction at `low` becomes an ADDIU unless it is an SB, whose
// offset alone changes. Made by "#patch low, high, value".
#pragma once

#include "IPatch.h"

namespace quill {

class load_patch : public IPatch {
public:
    load_patch(std::uint32_t low, std::uint32_t high, std::uint32_t value) : low_(low), high_(high), value_(value) {}

    // Prints "load_patch(%08X, %08X) : %08X"; fails when the target is out of reach of the
    // signed 16-bit offset.
    void apply(Stream& exe, std::int64_t displace) const override;
    PatchKind kind() const override { return PatchKind::Load; }
    std::vector<PatchSite> sites() const override
    {
        return {{low_, 4, PatchSite::Role::OffsetWord}, {high_, 4, PatchSite::Role::UpperLui}};
    }

    std::uint32_t low() const { return low_; }
    std::uint32_t high() const { return high_; }
    std::uint32_t value() const { return value_; }

private:
    std::uint32_t low_;
    std::uint32_t high_;
    std::uint32_t value_;
};

}  // namespace quill
