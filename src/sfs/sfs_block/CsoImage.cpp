#include "CsoImage.h"

#include <lz4.h>

#include <algorithm>

#include <fmt/printf.h>

#include "Inflater.h"
#include "base/Error.h"

namespace quill {

namespace {

// Larger blocks than this are not used by any CSO writer; refusing them keeps a forged header
// from sizing a block buffer of gigabytes.
constexpr std::uint32_t kMaxBlockSize = 16u << 20;
// Deflate and LZ4 never need twice the block to encode one block; a longer span is damage (or
// alignment padding, which is never read) and must not size the read buffer.
constexpr std::uint64_t kMaxCompressedBlocks = 2;

}  // namespace

// One block at a time: the raw-deflate state, set up on the first deflated block and reset for
// every other one, the buffer of the block's compressed bytes, and room for the plain bytes of
// an LZ4 block past its length.
class CsoImage::Decoder : public BlockDecoder {
public:
    explicit Decoder(const CsoImage& image) : image_(image) {}

    void decode(std::uint64_t b, std::uint8_t* out) override
    {
        if (b + 1 >= image_.index_.size()) fail("Invalid CSO sector");
        const std::uint64_t start = image_.offset(b);
        const std::uint64_t span = image_.offset(b + 1) - start;  // never negative: checked on opening
        const std::size_t length = image_.blockLength(b);
        // A writer that aligns blocks pads each span after its data with up to this many bytes.
        const std::uint64_t padding = (std::uint64_t(1) << image_.header_.align) - 1;
        const Coding coding = image_.coding(b);

        if (coding == Coding::Stored) {
            // A stored block holds one block of bytes; more would be neither data nor padding.
            // The last one may hold what is left of the image or a whole block.
            if (span > image_.blockSize() + padding) image_.failBlock(b, start, BlockFault::TooLong);
            if (span < length) image_.failBlock(b, start, BlockFault::EndsEarly);
            if (image_.readRaw(start, MutableByteSpan(out, length)) != length)
                image_.failBlock(b, start, BlockFault::PastEnd);
            return;
        }
        const std::uint64_t limit = kMaxCompressedBlocks * image_.blockSize();
        if (span > limit + padding) image_.failBlock(b, start, BlockFault::TooLong);
        // The data of a padded span ends before the limit; only the padding is left unread.
        const std::size_t n = std::size_t(std::min(span, limit));
        compressed_.resize(n);
        if (image_.readRaw(start, compressed_) != n) image_.failBlock(b, start, BlockFault::PastEnd);

        if (coding == Coding::Deflate)
            inflater_.inflateBlock(image_, b, start, compressed_, out);
        else
            decodeLz4(b, start, padding != 0, out);
    }

private:
    void decodeLz4(std::uint64_t b, std::uint64_t start, bool aligned, std::uint8_t* out)
    {
        const char* from = reinterpret_cast<const char*>(compressed_.data());
        const int n = int(compressed_.size());
        const int length = int(image_.blockLength(b));
        const int whole = int(image_.blockSize());
        if (aligned) {
            // An aligned span holds more than the block's coded bytes, so the strict decoder would
            // take the padding for data: the block is decoded up to its length and no further,
            // whether its writer padded a short last block or not.
            int got = LZ4_decompress_safe_partial(from, reinterpret_cast<char*>(out), n, length, length);
            if (got < 0) image_.failBlock(b, start, BlockFault::Damaged, "damaged LZ4 data");
            image_.checkLength(b, start, std::uint64_t(got));
            return;
        }
        // The span is the coded block exactly, which may hold a whole block even when the image
        // leaves less of it: the last block then goes through a buffer of a whole block.
        if (length < whole) plain_.resize(std::size_t(whole));
        char* to = length < whole ? reinterpret_cast<char*>(plain_.data()) : reinterpret_cast<char*>(out);
        int got = LZ4_decompress_safe(from, to, n, whole);
        if (got < 0) {
            // LZ4 tells no cause; decoding a byte past a whole block tells a block that holds
            // too much from damage.
            plain_.resize(std::size_t(whole) + 1);
            char* more = reinterpret_cast<char*>(plain_.data());
            if (LZ4_decompress_safe_partial(from, more, n, whole + 1, whole + 1) > whole)
                image_.failBlock(b, start, BlockFault::HoldsMore);
            image_.failBlock(b, start, BlockFault::Damaged, "damaged LZ4 data");
        }
        image_.checkLength(b, start, std::uint64_t(got));
        if (to != reinterpret_cast<char*>(out)) std::copy_n(plain_.data(), length, out);
    }

    const CsoImage& image_;
    Inflater inflater_{-15};
    Bytes compressed_;
    Bytes plain_;
};

CsoImage::CsoImage(StreamPtr source, Parsed parsed, const char* name)
    : BlockImage(std::move(source), parsed.header.total_bytes, parsed.header.block_size, parsed.index.size() - 1, name,
                 "block"),
      header_(parsed.header),
      index_(std::move(parsed.index))
{
}

CsoImage::Parsed CsoImage::parse(Stream& source, const char* magic, const char* name)
{
    std::uint8_t raw[CsoHeader::kSize];
    source.readExact(raw);
    Parsed p;
    p.header = CsoHeader::decode(raw);
    const CsoHeader& header = p.header;
    if (!header.has_magic(magic)) fail(fmt::sprintf("Not a %s file", name));
    // A block size of 0 would divide by zero; one that is not a whole number of sectors cannot
    // hold a disc image; a huge one would size the block buffer from a forged header.
    if (header.block_size == 0 || header.block_size % 2048 != 0 || header.block_size > kMaxBlockSize)
        fail(fmt::sprintf("Invalid %s block size %u", name, header.block_size));
    // A larger shift would push a 31-bit offset out of 64 bits.
    if (header.align > 31) fail(fmt::sprintf("Invalid %s index shift %u", name, header.align));

    // The index must lie inside the file before its entry count sizes an allocation. The last
    // block holds what is left of the image, however short.
    const std::uint64_t blocks = header.total_bytes / header.block_size + (header.total_bytes % header.block_size != 0);
    const std::uint64_t indexStart = source.position();
    const std::uint64_t fileSize = source.size();
    const std::uint64_t room = fileSize > indexStart ? (fileSize - indexStart) / 4 : 0;
    if (blocks >= room) fail(fmt::sprintf("%s index runs past the end of the file", name));

    p.index.resize(std::size_t(blocks + 1));
    Bytes rawIndex(p.index.size() * 4);
    source.readExact(rawIndex);
    for (std::size_t i = 0; i < p.index.size(); ++i) p.index[i] = le32(rawIndex.data() + 4 * i);

    // Every block's span is the difference of two neighbouring offsets: offsets that go
    // backwards would give negative spans, and offsets past the file would read nothing.
    auto offset = [&](std::size_t i) { return std::uint64_t(p.index[i] & CsoHeader::kOffsetMask) << header.align; };
    for (std::size_t i = 0; i + 1 < p.index.size(); ++i) {
        if (offset(i + 1) < offset(i)) fail(fmt::sprintf("%s index entry %d decreases", name, i + 1));
    }
    if (offset(p.index.size() - 1) > fileSize)
        fail(fmt::sprintf("%s index entry %d points past the end of the file", name, p.index.size() - 1));
    return p;
}

std::shared_ptr<CsoImage> CsoImage::open(StreamPtr source)
{
    Parsed parsed = parse(*source, "CISO", "CSO");
    // Version 0 is the layout of version 1 as old tools labelled it.
    if (parsed.header.version > 2) fail(fmt::sprintf("Unsupported CSO version %d", parsed.header.version));
    return std::shared_ptr<CsoImage>(new CsoImage(std::move(source), std::move(parsed), "CSO"));
}

CsoImage::Coding CsoImage::coding(std::uint64_t b) const
{
    const bool flag = (index_[b] & CsoHeader::kStoredFlag) != 0;
    if (header_.version < 2) return flag ? Coding::Stored : Coding::Deflate;
    // Version 2 tells a stored block by its span: nothing coded is as long as the plain block.
    // The last block's own length counts, since it may be short.
    if (offset(b + 1) - offset(b) >= blockLength(b)) return Coding::Stored;
    return flag ? Coding::Lz4 : Coding::Deflate;
}

std::unique_ptr<BlockDecoder> CsoImage::decoder() const
{
    return std::make_unique<Decoder>(*this);
}

}  // namespace quill
