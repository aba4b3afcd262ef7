#include "CsoImage.h"

#include <lz4.h>

#include <algorithm>

#include <fmt/printf.h>

#include "Inflater.h"
#include "stream/Error.h"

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
// every other one, and the buffer of the block's compressed bytes.
class CsoImage::Decoder : public BlockDecoder {
public:
    explicit Decoder(const CsoImage& image) : image_(image) {}

    void decode(std::uint64_t b, std::uint8_t* out) override
    {
        const char* name = image_.name_;
        if (b + 1 >= image_.index_.size()) fail("Invalid CSO sector");
        const std::uint64_t start = image_.offset(b);
        const std::uint64_t span = image_.offset(b + 1) - start;  // never negative: checked on opening
        const std::size_t length = image_.blockLength(b);
        // A writer that aligns blocks pads each span after its data with up to this many bytes.
        const std::uint64_t padding = (std::uint64_t(1) << image_.header_.align) - 1;
        const Coding coding = image_.coding(b);

        if (coding == Coding::Stored) {
            // A stored block holds one block of bytes; more would be neither data nor padding.
            if (span > image_.blockSize() + padding) fail(fmt::sprintf("%s block %d is longer than a block", name, b));
            std::size_t n = std::min<std::size_t>(std::size_t(span), length);
            if (image_.readRaw(start, MutableByteSpan(out, n)) != n) fail(kUnexpectedEnd);
            // A short stored block (never written by quill) reads as zeros after its end.
            std::fill(out + n, out + length, 0);
            return;
        }
        const std::uint64_t limit = kMaxCompressedBlocks * image_.blockSize();
        if (span > limit + padding) fail(fmt::sprintf("%s block %d is longer than a block", name, b));
        // The data of a padded span ends before the limit; only the padding is left unread.
        const std::size_t n = std::size_t(std::min(span, limit));
        compressed_.resize(n);
        if (image_.readRaw(start, compressed_) != n) fail(fmt::sprintf("block=%d : read error", b));

        std::size_t produced = 0;
        if (coding == Coding::Deflate) {
            Inflater::Result r = inflater_.inflateBlock(compressed_, MutableByteSpan(out, length));
            if (r.code != Z_STREAM_END) fail(fmt::sprintf("block %d:inflate : %s[%d]\n", b, r.message, r.code));
            produced = r.produced;
        } else {
            const char* from = reinterpret_cast<const char*>(compressed_.data());
            char* to = reinterpret_cast<char*>(out);
            // Without padding the span is the compressed block exactly, and the strict decoder
            // holds it to that; a padded span is decoded up to the block's length and no further.
            int got = padding == 0 ? LZ4_decompress_safe(from, to, int(n), int(length))
                                   : LZ4_decompress_safe_partial(from, to, int(n), int(length), int(length));
            if (got < 0) fail(fmt::sprintf("%s block %d: damaged LZ4 data", name, b));
            produced = std::size_t(got);
        }
        // A block that decodes short would leave other bytes in its tail.
        if (produced != length) fail(fmt::sprintf("%s block %d is shorter than a block", name, b));
    }

private:
    const CsoImage& image_;
    Inflater inflater_{-15};
    Bytes compressed_;
};

CsoImage::CsoImage(StreamPtr source, Parsed parsed, const char* name)
    : BlockImage(std::move(source), parsed.header.total_bytes, parsed.header.block_size, parsed.index.size() - 1),
      header_(parsed.header),
      index_(std::move(parsed.index)),
      name_(name)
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
        fail(fmt::sprintf("Invalid %s block size %d", name, header.block_size));
    // A larger shift would push a 31-bit offset out of 64 bits.
    if (header.align > 31) fail(fmt::sprintf("Invalid %s index shift %d", name, header.align));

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
