// A float constant built by a LUI (upper half) and the instruction right after it (lower half):
// only the two 16-bit immediates change, the registers and opcodes stay ("F4" with one address).
#pragma once

#include "float_patch.h"

namespace quill {

class LUI_ORI_float_patch : public float_patch {
public:
    using float_patch::float_patch;

    // Prints "PATCH(%08X) : %f".
    void apply(Stream& exe, std::int64_t displace) const override;
    PatchKind kind() const override { return PatchKind::LuiOriFloat; }
    std::vector<PatchSite> sites() const override { return {{scriptAddress(), 8, PatchSite::Role::LuiOriPair}}; }
};

}  // namespace quill
