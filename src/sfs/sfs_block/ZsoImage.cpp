#include "ZsoImage.h"

#include <fmt/printf.h>

#include "base/Error.h"

namespace quill {

std::shared_ptr<ZsoImage> ZsoImage::open(StreamPtr source)
{
    Parsed parsed = parse(*source, "ZISO", "ZSO");
    // Only version 1 is written; 0 is read as 1, as for CSO files.
    if (parsed.header.version > 1) fail(fmt::sprintf("Unsupported ZSO version %d", parsed.header.version));
    return std::shared_ptr<ZsoImage>(new ZsoImage(std::move(source), std::move(parsed), "ZSO"));
}

CsoImage::Coding ZsoImage::coding(std::uint64_t b) const
{
    return (index()[b] & CsoHeader::kStoredFlag) != 0 ? Coding::Stored : Coding::Lz4;
}

}  // namespace quill
