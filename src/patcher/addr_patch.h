// The base of the records that write at one script address.
#pragma once

#include "IPatch.h"

namespace quill {

class addr_patch : public IPatch {
public:
    explicit addr_patch(std::uint32_t address) : address_(address) {}

    // Checks every site and positions the stream at the address; subclasses begin with this.
    void apply(Stream& exe, std::int64_t displace) const override;

    std::uint32_t scriptAddress() const { return address_; }

private:
    std::uint32_t address_;
};

}  // namespace quill
