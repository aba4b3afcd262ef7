#include "IPatch.h"

#include <fmt/printf.h>

#include "base/Error.h"

namespace quill {

std::uint64_t patchOffset(Stream& exe, std::uint32_t address, std::uint32_t size, std::int64_t displace)
{
    // The sum is formed in 128 bits: a displacement from a script may be any 64-bit value.
    __int128 offset = __int128(address) + displace;
    std::uint64_t exeSize = exe.size();
    if (offset < 0 || offset + size > __int128(exeSize)) {
        throw Error(fmt::sprintf("Patch at %08X (%d bytes at file offset %d) lies outside the executable (%d bytes)",
                                 address, size, std::int64_t(offset), exeSize));
    }
    return std::uint64_t(offset);
}

void IPatch::checkSites(Stream& exe, std::int64_t displace) const
{
    for (const PatchSite& site : sites()) patchOffset(exe, site.address, site.size, displace);
}

}  // namespace quill
