// A float whose lower 16 bits are zero, loaded by a single LUI: only its immediate changes
// ("F2"). A float with a non-zero lower half cannot be loaded that way and fails.
#pragma once

#include "float_patch.h"

namespace quill {

class LUI_float_patch : public float_patch {
public:
    using float_patch::float_patch;

    // Prints "PATCH(%08X) : %f".
    void apply(Stream& exe, std::int64_t displace) const override;
    PatchKind kind() const override { return PatchKind::LuiFloat; }
    std::vector<PatchSite> sites() const override { return {{scriptAddress(), 4, PatchSite::Role::LuiImmediate}}; }
};

}  // namespace quill
