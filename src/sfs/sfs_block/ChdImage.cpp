#include "ChdImage.h"

#include <algorithm>
#include <cstring>

#include <fmt/printf.h>

#include "ChdCdCodec.h"
#include "ChdCodec.h"
#include "Crc16.h"
#include "base/Error.h"

namespace quill {

// One hunk at a time: the hunk's plain bytes, its coded bytes, and a decoder for each codec
// slot, made when a hunk first needs it.
class ChdImage::Decoder : public BlockDecoder {
public:
    explicit Decoder(const ChdImage& image) : image_(image), hunk_(image.header_.hunkBytes) {}

    void decode(std::uint64_t b, std::uint8_t* out) override
    {
        if (b >= image_.blockCount()) fail("Invalid CHD hunk");
        const ChdHunk& entry = image_.map_[std::size_t(b)];
        // A damaged copy is the copied hunk's fault: that one is named.
        const std::uint64_t h = entry.kind == ChdHunk::Kind::Copy ? entry.copyOf : b;
        const ChdHunk& hunk = image_.map_[std::size_t(h)];
        const std::uint32_t hunkBytes = image_.header_.hunkBytes;
        if (hunk.kind == ChdHunk::Kind::Stored && hunk.length == 0) {
            // A hunk never written in an image of stored hunks reads as zeros.
            std::fill(hunk_.begin(), hunk_.end(), std::uint8_t(0));
        } else if (hunk.kind == ChdHunk::Kind::Stored) {
            if (image_.readRaw(hunk.offset, hunk_) != hunkBytes) image_.failBlock(h, hunk.offset, BlockFault::PastEnd);
        } else {
            // Coded hunks are smaller than a hunk, or chdman would have stored them.
            if (hunk.length > hunkBytes) image_.failBlock(h, hunk.offset, BlockFault::TooLong);
            coded_.resize(hunk.length);
            if (image_.readRaw(hunk.offset, coded_) != hunk.length)
                image_.failBlock(h, hunk.offset, BlockFault::PastEnd);
            const std::uint32_t tag = image_.header_.codecs[hunk.codec];
            if (tag == 0) image_.failBlock(h, hunk.offset, BlockFault::Damaged, "its codec slot is empty");
            try {
                if (!codecs_[hunk.codec]) codecs_[hunk.codec] = makeChdCodec(tag, hunkBytes);
                codecs_[hunk.codec]->decode(coded_, hunk_);
            } catch (const ChdCodecError& e) {
                image_.failBlock(h, hunk.offset, BlockFault::Damaged, e.what());
            }
        }
        if (hunk.hasCrc && crc16(hunk_) != hunk.crc)
            image_.failBlock(h, hunk.offset, BlockFault::Damaged, "its CRC does not match");

        const std::size_t length = image_.blockLength(b);
        if (image_.layout_.kind != ChdLayout::Kind::Cd) {
            std::memcpy(out, hunk_.data(), length);
            return;
        }
        for (std::size_t f = 0; f * kChdSectorBytes < length; ++f)
            std::memcpy(out + f * kChdSectorBytes, hunk_.data() + f * kCdFrameBytes + image_.layout_.dataOffset,
                        std::min<std::size_t>(kChdSectorBytes, length - f * kChdSectorBytes));
    }

private:
    const ChdImage& image_;
    Bytes hunk_;
    Bytes coded_;
    std::unique_ptr<ChdCodec> codecs_[4];
};

ChdImage::ChdImage(StreamPtr source, ChdHeader header, std::vector<ChdMetadata> metadata, ChdLayout layout,
                   std::vector<ChdHunk> map, std::uint32_t blockSize)
    : BlockImage(std::move(source), layout.imageSize, blockSize, (layout.imageSize + blockSize - 1) / blockSize, "CHD",
                 "hunk"),
      header_(header),
      metadata_(std::move(metadata)),
      layout_(std::move(layout)),
      map_(std::move(map))
{
}

std::shared_ptr<ChdImage> ChdImage::open(StreamPtr source)
{
    source->seek(0);
    ChdHeader header = ChdHeader::read(*source);
    std::vector<ChdMetadata> metadata = readChdMetadata(*source, header);
    ChdLayout layout = chdLayout(header, metadata);
    std::vector<ChdHunk> map = readChdMap(*source, header);
    // A block is a hunk's sectors: all of a DVD's hunk, one a frame of a CD's.
    const std::uint32_t blockSize =
        layout.kind == ChdLayout::Kind::Cd ? header.hunkBytes / kCdFrameBytes * kChdSectorBytes : header.hunkBytes;
    // The image must lie in the hunks, which its block count would otherwise read past.
    if ((layout.imageSize + blockSize - 1) / blockSize > map.size()) fail("CHD image is larger than its hunks");
    return std::shared_ptr<ChdImage>(
        new ChdImage(std::move(source), header, std::move(metadata), std::move(layout), std::move(map), blockSize));
}

std::unique_ptr<BlockDecoder> ChdImage::decoder() const
{
    return std::make_unique<Decoder>(*this);
}

}  // namespace quill
