#include "DiscContainers.h"

#include <cstring>
#include <string_view>

#include <fmt/printf.h>

#include "BlockImageStream.h"
#include "ChdImage.h"
#include "CsoImage.h"
#include "DaxImage.h"
#include "ZsoImage.h"
#include "base/Error.h"
#include "stream/SliceStream.h"

namespace quill {

namespace {

// Offset of the image inside a "CVMH" container.
constexpr std::uint64_t kCvmhHeaderSize = 0x1800;
// Containers never nest more than twice in practice (a CVMH header before a CSO file). A crafted
// file can nest a compressed image in another without end, and every layer multiplies the
// reading below it; the limit keeps opening such a file short and says why it stops.
constexpr int kMaxContainerDepth = 4;
constexpr std::size_t kMagicSize = 8;

struct BlockFormat {
    std::string_view magic;
    BlockImagePtr (*open)(StreamPtr source);
};

const BlockFormat kBlockFormats[] = {
    {{"CISO", 4}, [](StreamPtr s) -> BlockImagePtr { return CsoImage::open(std::move(s)); }},
    {{"ZISO", 4}, [](StreamPtr s) -> BlockImagePtr { return ZsoImage::open(std::move(s)); }},
    {{"DAX\0", 4}, [](StreamPtr s) -> BlockImagePtr { return DaxImage::open(std::move(s)); }},
    {{"MComprHD", 8}, [](StreamPtr s) -> BlockImagePtr { return ChdImage::open(std::move(s)); }},
};

// Up to kMagicSize bytes from the current position, which is left where it was.
std::string_view peekMagic(Stream& s, std::uint8_t (&buffer)[kMagicSize])
{
    std::size_t got = 0;
    while (got < kMagicSize) {
        std::size_t n = s.read(MutableByteSpan(buffer + got, kMagicSize - got));
        if (n == 0) break;
        got += n;
    }
    s.seek(-std::int64_t(got), Origin::Current);
    return std::string_view(reinterpret_cast<const char*>(buffer), got);
}

const BlockFormat* blockFormat(std::string_view magic)
{
    for (const BlockFormat& format : kBlockFormats)
        if (magic.starts_with(format.magic)) return &format;
    return nullptr;
}

}  // namespace

BlockImagePtr openBlockImage(const StreamPtr& source)
{
    std::uint8_t buffer[kMagicSize];
    const BlockFormat* format = blockFormat(peekMagic(*source, buffer));
    return format ? format->open(source) : nullptr;
}

StreamPtr unwrapContainers(StreamPtr s)
{
    // The block image a later layer reads from, if any.
    BlockImageStream* below = nullptr;
    for (int depth = 0;; ++depth) {
        std::uint8_t buffer[kMagicSize];
        std::string_view magic = peekMagic(*s, buffer);
        if (magic.starts_with(std::string_view("\0PBP", 4))) fail("PBP files are not disc images");
        const BlockFormat* format = blockFormat(magic);
        const bool cvmh = magic.starts_with("CVMH");
        if (!format && !cvmh) return s;
        if (depth >= kMaxContainerDepth)
            fail(
                fmt::sprintf("The disc image is packed in more than %d containers, one inside the other; "
                             "real images use one or two",
                             kMaxContainerDepth));
        // A block image read by another one is read a few blocks here and there, never on and
        // on: decoding ahead there would only throw work away at every jump, and with each layer
        // the waste multiplies. Only the outermost reader, the one that copies files out, reads
        // ahead.
        if (format) {
            if (below) below->set_read_ahead_threads(0);
            auto stream = std::make_shared<BlockImageStream>(format->open(s));
            below = stream.get();
            s = std::move(stream);
        } else
            s = std::make_shared<SliceStream>(s, kCvmhHeaderSize, std::nullopt);
    }
}

}  // namespace quill
