/*
 * Converts a directory record's fixed part between disc bytes and struct fields, checking no
 * value, so callers must supply 33 accessible bytes.
 */
#include "DirectoryRecord.h"

#include <algorithm>

#include "IsoBytes.h"

namespace quill {

DirectoryRecord DirectoryRecord::decode(const std::uint8_t* p)
{
    DirectoryRecord r;
    r.length = p[0];
    r.ext_attr_length = p[1];
    r.extent = le32(p + 2);
    r.data_length = le32(p + 10);
    std::copy(p + 18, p + 25, r.date.begin());
    r.flags = p[25];
    r.unit_size = p[26];
    r.interleave_gap = p[27];
    r.volume_sequence = le16(p + 28);
    r.name_length = p[32];
    return r;
}

// Both lengths go out as they stand, so `Entry::build_dr` sets them first: a 5-byte name without
// XA gives 33 + 5 = 38.
void DirectoryRecord::encode(std::uint8_t* p) const
{
    p[0] = length;
    p[1] = ext_attr_length;
    putBoth32(p + 2, extent);
    putBoth32(p + 10, data_length);
    std::copy(date.begin(), date.end(), p + 18);
    p[25] = flags;
    p[26] = unit_size;
    p[27] = interleave_gap;
    putBoth16(p + 28, volume_sequence);
    p[32] = name_length;
}

}  // namespace quill
