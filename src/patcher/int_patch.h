// An integer written at a script address: 2 bytes ("u2" and the glyph table entries), 4 ("u4")
// or 8, little-endian, the low bytes of the value.
#pragma once

#include "addr_patch.h"

namespace quill {

class int_patch : public addr_patch {
public:
    int_patch(std::uint32_t address, std::uint64_t value, std::int32_t size)
        : addr_patch(address), value_(value), size_(size)
    {
    }

    void apply(Stream& exe, std::int64_t displace) const override;
    PatchKind kind() const override { return PatchKind::Int; }
    std::vector<PatchSite> sites() const override
    {
        return {{scriptAddress(), std::uint32_t(size_ > 0 ? size_ : 0), PatchSite::Role::Data}};
    }

    std::uint64_t value() const { return value_; }
    std::int32_t size() const { return size_; }

private:
    std::uint64_t value_;
    std::int32_t size_;
};

}  // namespace quill
