// SHA-1 (FIPS 180-4), for the checksums a CHD header carries: the plain image's and the whole
// file's, which players compare with the listings of their discs.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "base/Bytes.h"

namespace quill {

class Sha1 {
public:
    using Digest = std::array<std::uint8_t, 20>;

    Sha1();
    void update(ByteSpan data);
    // The digest of everything given so far; the object is spent afterwards.
    Digest finish();

    static Digest of(ByteSpan data);
    // Forty lower-case hexadecimal digits, as sha1sum prints them.
    static std::string hex(const Digest& digest);

private:
    void block(const std::uint8_t* p);

    std::uint32_t state_[5];
    std::uint8_t buffer_[64];
    std::size_t buffered_ = 0;
    std::uint64_t length_ = 0;
};

}  // namespace quill
