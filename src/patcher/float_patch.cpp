/*
 * Writes a float where the base class has positioned the stream.
 */
#include "float_patch.h"

namespace quill {

void float_patch::apply(Stream& exe, std::int64_t displace) const
{
    addr_patch::apply(exe, displace);
    exe.writeF32(value_);
}

}  // namespace quill
