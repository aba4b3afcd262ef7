// A single-precision float written whole at a script address ("f4"), and the base of the
// records that put a float into LUI/ORI immediates.
#pragma once

#include "addr_patch.h"

namespace quill {

class float_patch : public addr_patch {
public:
    float_patch(std::uint32_t address, float value) : addr_patch(address), value_(value) {}

    void apply(Stream& exe, std::int64_t displace) const override;
    PatchKind kind() const override { return PatchKind::Float; }
    std::vector<PatchSite> sites() const override { return {{scriptAddress(), 4, PatchSite::Role::Data}}; }

    float value() const { return value_; }

private:
    float value_;
};

}  // namespace quill
