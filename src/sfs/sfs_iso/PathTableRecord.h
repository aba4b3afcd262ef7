// One record of an ISO 9660 path table (ECMA-119 9.4): name length, extended attribute
// length (0), the directory's sector, the number of its parent directory (directories are
// numbered from 1 in table order) and the name. The L table holds the numbers little-endian,
// the M table big-endian; the two single bytes and the name stay as they are in both.
#pragma once

#include <cstdint>
#include <string>

#include "base/Bytes.h"

namespace quill {

struct PathTableRecord {
    enum Type { L = 0, M = 1 };

    std::string name;  // the root's name is one zero byte
    std::uint32_t extent = 0;
    std::uint16_t parent_number = 0;

    std::size_t size() const { return 8 + name.size(); }
    Bytes encode(Type type) const;
};

}  // namespace quill
