#include "CsoImage.h"

#include <zlib.h>

#include <algorithm>

#include <fmt/printf.h>

#include "stream/Error.h"

namespace quill {

namespace {

// Larger blocks than this are not used by any CSO writer; refusing them keeps a forged header
// from sizing a block buffer of gigabytes.
constexpr std::uint32_t kMaxBlockSize = 16u << 20;

}  // namespace

// One block at a time: the raw-deflate state, set up on the first compressed block and reset for
// every other one, and the buffer of the block's compressed bytes.
class CsoImage::Decoder : public BlockDecoder {
public:
    explicit Decoder(const CsoImage& image) : image_(image) {}
    ~Decoder() override
    {
        if (ready_) inflateEnd(&zs_);
    }

    void decode(std::uint64_t b, std::uint8_t* out) override
    {
        const std::vector<std::uint32_t>& index = image_.index_;
        if (b + 1 >= index.size()) fail("Invalid CSO sector");
        std::uint64_t start = index[b] & CsoHeader::kOffsetMask;
        std::uint64_t span = (index[b + 1] & CsoHeader::kOffsetMask) - start;
        bool stored = (index[b] & CsoHeader::kStoredFlag) != 0;
        const std::size_t length = image_.blockLength(b);

        if (stored) {
            // A stored block holds one block of bytes; more would overrun the block buffer.
            if (span > image_.blockSize()) fail(fmt::sprintf("CSO block %d is longer than a block", b));
            std::size_t n = std::min<std::size_t>(std::size_t(span), length);
            if (image_.readRaw(start, MutableByteSpan(out, n)) != n) fail(kUnexpectedEnd);
            // A short stored block (never written by quill) reads as zeros after its end.
            std::fill(out + n, out + length, 0);
            return;
        }
        // Deflate never needs twice the block to encode one block; a longer span is damage and
        // must not size the read buffer.
        if (span > 2 * std::uint64_t(image_.blockSize())) fail(fmt::sprintf("CSO block %d is longer than a block", b));
        compressed_.resize(std::size_t(span));
        if (image_.readRaw(start, compressed_) != span) fail(fmt::sprintf("block=%d : read error", b));

        if (!ready_) {
            zs_ = z_stream{};
            int rc = inflateInit2(&zs_, -15);
            if (rc != Z_OK) fail(fmt::sprintf("defalteInit : %s", zs_.msg ? zs_.msg : zError(rc)));
            ready_ = true;
        } else {
            inflateReset(&zs_);
        }
        zs_.next_in = compressed_.data();
        zs_.avail_in = uInt(span);
        zs_.next_out = out;
        zs_.avail_out = uInt(length);
        int rc = inflate(&zs_, Z_FULL_FLUSH);
        if (rc != Z_STREAM_END)
            fail(fmt::sprintf("block %d:inflate : %s[%d]\n", b, zs_.msg ? zs_.msg : zError(rc), rc));
        // A stream that ends before filling the block would leave other bytes in its tail.
        if (zs_.avail_out != 0) fail(fmt::sprintf("CSO block %d is shorter than a block", b));
    }

private:
    const CsoImage& image_;
    z_stream zs_{};
    bool ready_ = false;
    Bytes compressed_;
};

CsoImage::CsoImage(StreamPtr source, const CsoHeader& header, std::vector<std::uint32_t> index)
    : BlockImage(std::move(source), header.total_bytes, header.block_size, index.size() - 1),
      header_(header),
      index_(std::move(index))
{
}

std::shared_ptr<CsoImage> CsoImage::open(StreamPtr source)
{
    std::uint8_t raw[CsoHeader::kSize];
    source->readExact(raw);
    CsoHeader header = CsoHeader::decode(raw);
    if (!header.has_magic()) fail("Not a CSO file");
    if (header.version != 1) fail("Not a CSO ver1");
    // A block size of 0 would divide by zero; one that is not a whole number of sectors cannot
    // hold a disc image; a huge one would size the block buffer from a forged header.
    if (header.block_size == 0 || header.block_size % 2048 != 0 || header.block_size > kMaxBlockSize)
        fail(fmt::sprintf("Invalid CSO block size %d", header.block_size));

    // The index must lie inside the file before its entry count sizes an allocation.
    std::uint64_t blocks = header.total_bytes / header.block_size;
    std::uint64_t indexStart = source->position();
    std::uint64_t fileSize = source->size();
    std::uint64_t room = fileSize > indexStart ? (fileSize - indexStart) / 4 : 0;
    if (blocks >= room) fail("CSO index runs past the end of the file");

    std::vector<std::uint32_t> index(std::size_t(blocks + 1));
    Bytes rawIndex(index.size() * 4);
    source->readExact(rawIndex);
    for (std::size_t i = 0; i < index.size(); ++i) index[i] = le32(rawIndex.data() + 4 * i);

    // Every block's span is the difference of two neighbouring offsets: offsets that go
    // backwards would give negative spans, and offsets past the file would read nothing.
    for (std::size_t i = 0; i + 1 < index.size(); ++i) {
        if ((index[i + 1] & CsoHeader::kOffsetMask) < (index[i] & CsoHeader::kOffsetMask))
            fail(fmt::sprintf("CSO index entry %d decreases", i + 1));
    }
    if ((index.back() & CsoHeader::kOffsetMask) > fileSize)
        fail(fmt::sprintf("CSO index entry %d points past the end of the file", index.size() - 1));

    return std::shared_ptr<CsoImage>(new CsoImage(std::move(source), header, std::move(index)));
}

std::unique_ptr<BlockDecoder> CsoImage::decoder() const { return std::make_unique<Decoder>(*this); }

}  // namespace quill
