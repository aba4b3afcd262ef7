// The 14-byte CD-XA system-use area that PSP discs append to every directory record, after
// the name and one pad byte when the name length is even:
//
//   0  2  group id
//   2  2  user id
//   4  2  attributes, big-endian (0x8D55 directory, 0x0D55 file)
//   6  2  signature "XA"
//   8  1  file number
//   9  5  reserved
#pragma once

#include <cstdint>

namespace quill {

struct ISO9660_XA {
    static constexpr std::size_t kSize = 14;

    enum Attr : std::uint16_t { File = 0x0D55, Directory = 0x8D55 };

    std::uint16_t group_id = 0;
    std::uint16_t user_id = 0;
    std::uint16_t attributes = 0;
    std::uint8_t signature[2] = {0, 0};
    std::uint8_t file_number = 0;

    void encode(std::uint8_t* p) const;
};

}  // namespace quill
