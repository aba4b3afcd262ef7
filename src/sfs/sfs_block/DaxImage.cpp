#include "DaxImage.h"

#include <algorithm>
#include <cstring>

#include <fmt/printf.h>

#include "Inflater.h"
#include "base/Error.h"

namespace quill {

namespace {

constexpr std::size_t kHeaderSize = 32;
// zlib never needs twice the frame to encode one frame; a longer length is damage.
constexpr std::uint32_t kMaxCompressed = 2 * DaxImage::kFrameSize;

}  // namespace

// One frame at a time: the zlib state, set up on the first compressed frame and reset for every
// other one, and the buffer of the frame's compressed bytes.
class DaxImage::Decoder : public BlockDecoder {
public:
    explicit Decoder(const DaxImage& image) : image_(image) {}

    void decode(std::uint64_t f, std::uint8_t* out) override
    {
        if (f >= image_.blockCount()) fail("Invalid DAX frame");
        const std::size_t length = image_.blockLength(f);
        const std::uint64_t start = image_.offsets_[f];
        // A stored last frame may hold what is left of the image or a whole frame; only the
        // image's bytes are read.
        if (image_.stored_[f]) {
            if (image_.readRaw(start, MutableByteSpan(out, length)) != length)
                image_.failBlock(f, start, BlockFault::PastEnd);
            return;
        }
        const std::size_t n = image_.lengths_[f];
        compressed_.resize(n);
        if (image_.readRaw(start, compressed_) != n) image_.failBlock(f, start, BlockFault::PastEnd);
        inflater_.inflateBlock(image_, f, start, compressed_, out);
    }

private:
    const DaxImage& image_;
    Inflater inflater_{15};
    Bytes compressed_;
};

DaxImage::DaxImage(StreamPtr source, std::uint64_t size, std::uint32_t version, std::vector<std::uint32_t> offsets,
                   std::vector<std::uint16_t> lengths, std::vector<bool> stored)
    : BlockImage(std::move(source), size, kFrameSize, offsets.size(), "DAX", "frame"),
      version_(version),
      offsets_(std::move(offsets)),
      lengths_(std::move(lengths)),
      stored_(std::move(stored))
{
}

std::shared_ptr<DaxImage> DaxImage::open(StreamPtr source)
{
    std::uint8_t header[kHeaderSize];
    source->readExact(header);
    if (std::memcmp(header, "DAX\0", 4) != 0) fail("Not a DAX file");
    const std::uint64_t size = le32(header + 4);
    const std::uint32_t version = le32(header + 8);
    if (version > 1) fail(fmt::sprintf("Unsupported DAX version %d", version));
    // Version 0 has no areas, whatever the field holds.
    const std::uint64_t areas = version == 1 ? le32(header + 12) : 0;

    // The tables must lie inside the file before their counts size an allocation.
    const std::uint64_t frames = (size + kFrameSize - 1) / kFrameSize;
    const std::uint64_t tablesStart = source->position();
    const std::uint64_t fileSize = source->size();
    const std::uint64_t tableBytes = frames * 6 + areas * 8;
    if (tablesStart > fileSize || tableBytes > fileSize - tablesStart) fail("DAX index runs past the end of the file");
    Bytes raw(static_cast<std::size_t>(tableBytes));
    source->readExact(raw);

    std::vector<std::uint32_t> offsets(frames);
    std::vector<std::uint16_t> lengths(frames);
    for (std::size_t f = 0; f < frames; ++f) {
        offsets[f] = le32(raw.data() + 4 * f);
        lengths[f] = le16(raw.data() + 4 * frames + 2 * f);
    }
    // Marks the frames of every area through the changes at its two ends, so that many long
    // areas cost no more than the frames themselves.
    std::vector<std::int64_t> change(frames + 1, 0);
    for (std::size_t a = 0; a < areas; ++a) {
        const std::uint8_t* p = raw.data() + 6 * frames + 8 * a;
        const std::uint64_t first = le32(p), count = le32(p + 4);
        // An area past the last frame would mark frames that do not exist.
        if (first + count > frames) fail(fmt::sprintf("DAX area %d lies outside the image", a));
        ++change[first];
        --change[first + count];
    }
    std::vector<bool> stored(frames);
    std::int64_t inside = 0;
    for (std::size_t f = 0; f < frames; ++f) stored[f] = (inside += change[f]) > 0;

    for (std::size_t f = 0; f < frames; ++f) {
        // Writers put the frames in order; an offset that goes back is damage.
        if (f > 0 && offsets[f] < offsets[f - 1]) fail(fmt::sprintf("DAX index entry %d decreases", f));
        const std::uint64_t frameSize = std::min<std::uint64_t>(kFrameSize, size - f * kFrameSize);
        // A stored frame is the plain bytes; a compressed one no longer than zlib ever makes it,
        // since its length sizes the read buffer.
        if (!stored[f] && lengths[f] > kMaxCompressed) fail(fmt::sprintf("DAX frame %d is longer than a frame", f));
        const std::uint64_t span = stored[f] ? frameSize : lengths[f];
        // Offsets past the file would read nothing.
        if (offsets[f] + span > fileSize) fail(fmt::sprintf("DAX frame %d runs past the end of the file", f));
    }
    return std::shared_ptr<DaxImage>(
        new DaxImage(std::move(source), size, version, std::move(offsets), std::move(lengths), std::move(stored)));
}

std::unique_ptr<BlockDecoder> DaxImage::decoder() const
{
    return std::make_unique<Decoder>(*this);
}

}  // namespace quill
