/*
 * Checks the record's sites, then positions the stream for the subclass's write.
 */
#include "addr_patch.h"

namespace quill {

void addr_patch::apply(Stream& exe, std::int64_t displace) const
{
    checkSites(exe, displace);
    exe.seek(std::int64_t(patchOffset(exe, address_, 0, displace)));
}

}  // namespace quill
