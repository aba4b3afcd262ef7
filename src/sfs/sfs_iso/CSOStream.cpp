#include "CSOStream.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include <fmt/printf.h>

#include "stream/Error.h"

namespace quill {

namespace {

// Larger blocks than this are not used by any CSO writer; refusing them keeps a forged header
// from sizing a block buffer of gigabytes.
constexpr std::uint32_t kMaxBlockSize = 16u << 20;

}  // namespace

// The raw-deflate decompression state, set up on the first compressed block and reset for
// every other one.
struct CSOStream::Inflater {
    z_stream zs{};
    bool ready = false;
    ~Inflater()
    {
        if (ready) inflateEnd(&zs);
    }
};

CSOStream::CSOStream(StreamPtr source) : source_(std::move(source)), inflater_(std::make_unique<Inflater>())
{
    std::uint8_t raw[CsoHeader::kSize];
    source_->readExact(raw);
    header_ = CsoHeader::decode(raw);
    if (!header_.has_magic()) fail("Not a CSO file");
    if (header_.version != 1) fail("Not a CSO ver1");
    // A block size of 0 would divide by zero; one that is not a whole number of sectors cannot
    // hold a disc image; a huge one would size the block buffer from a forged header.
    if (header_.block_size == 0 || header_.block_size % 2048 != 0 || header_.block_size > kMaxBlockSize)
        fail(fmt::sprintf("Invalid CSO block size %d", header_.block_size));

    // The index must lie inside the file before its entry count sizes an allocation.
    std::uint64_t blocks = header_.total_bytes / header_.block_size;
    std::uint64_t indexStart = source_->position();
    std::uint64_t fileSize = source_->size();
    std::uint64_t room = fileSize > indexStart ? (fileSize - indexStart) / 4 : 0;
    if (blocks >= room) fail("CSO index runs past the end of the file");

    index_.resize(std::size_t(blocks + 1));
    Bytes raw_index(index_.size() * 4);
    source_->readExact(raw_index);
    for (std::size_t i = 0; i < index_.size(); ++i) index_[i] = le32(raw_index.data() + 4 * i);

    // Every block's span is the difference of two neighbouring offsets: offsets that go
    // backwards would give negative spans, and offsets past the file would read nothing.
    for (std::size_t i = 0; i + 1 < index_.size(); ++i) {
        if ((index_[i + 1] & CsoHeader::kOffsetMask) < (index_[i] & CsoHeader::kOffsetMask))
            fail(fmt::sprintf("CSO index entry %d decreases", i + 1));
    }
    if ((index_.back() & CsoHeader::kOffsetMask) > fileSize)
        fail(fmt::sprintf("CSO index entry %d points past the end of the file", index_.size() - 1));

    block_buffer_.resize(header_.block_size);
}

CSOStream::~CSOStream() = default;

void CSOStream::write(ByteSpan) { fail("Not implemented"); }

std::uint64_t CSOStream::seek(std::int64_t offset, Origin origin)
{
    std::int64_t base = 0;
    if (origin == Origin::Current) base = std::int64_t(pos_);
    if (origin == Origin::End) base = std::int64_t(header_.total_bytes);
    if (base + offset < 0) fail("Invalid seek");
    pos_ = std::uint64_t(base + offset);
    return pos_;
}

void CSOStream::load_block(std::uint64_t b)
{
    if (cached_block_ && *cached_block_ == b) return;
    if (b >= block_count()) fail("Invalid CSO sector");

    std::uint64_t start = index_[b] & CsoHeader::kOffsetMask;
    std::uint64_t span = (index_[b + 1] & CsoHeader::kOffsetMask) - start;
    bool stored = (index_[b] & CsoHeader::kStoredFlag) != 0;
    const std::uint32_t blockSize = header_.block_size;

    // The buffer is about to change: until the block is whole again nothing is cached, so a
    // failed block never serves stale bytes to a later read.
    cached_block_.reset();
    source_->seek(std::int64_t(start));

    if (stored) {
        // A stored block holds one block of bytes; more would overrun the block buffer.
        if (span > blockSize) fail(fmt::sprintf("CSO block %d is longer than a block", b));
        source_->readExact(MutableByteSpan(block_buffer_.data(), std::size_t(span)));
        // A short stored block (never written by quill) reads as zeros after its end rather
        // than as the previous block's bytes.
        std::fill(block_buffer_.begin() + std::ptrdiff_t(span), block_buffer_.end(), 0);
    } else {
        // Deflate never needs twice the block to encode one block; a longer span is damage and
        // must not size the read buffer.
        if (span > 2 * std::uint64_t(blockSize)) fail(fmt::sprintf("CSO block %d is longer than a block", b));
        compressed_.resize(std::size_t(span));
        std::size_t got = 0;
        while (got < span) {
            std::size_t n = source_->read(MutableByteSpan(compressed_.data() + got, std::size_t(span) - got));
            if (n == 0) fail(fmt::sprintf("block=%d : read error", b));
            got += n;
        }

        z_stream& zs = inflater_->zs;
        if (!inflater_->ready) {
            zs = z_stream{};
            int rc = inflateInit2(&zs, -15);
            if (rc != Z_OK) fail(fmt::sprintf("defalteInit : %s", zs.msg ? zs.msg : zError(rc)));
            inflater_->ready = true;
        } else {
            inflateReset(&zs);
        }
        zs.next_in = compressed_.data();
        zs.avail_in = uInt(span);
        zs.next_out = block_buffer_.data();
        zs.avail_out = blockSize;
        int rc = inflate(&zs, Z_FULL_FLUSH);
        if (rc != Z_STREAM_END)
            fail(fmt::sprintf("block %d:inflate : %s[%d]\n", b, zs.msg ? zs.msg : zError(rc), rc));
        // A stream that ends before filling the block would leave the previous block's bytes
        // in its tail.
        if (zs.avail_out != 0) fail(fmt::sprintf("CSO block %d is shorter than a block", b));
    }
    cached_block_ = b;
}

std::size_t CSOStream::read(MutableByteSpan buffer)
{
    if (buffer.empty() || pos_ >= header_.total_bytes) return 0;
    const std::uint64_t blockSize = header_.block_size;
    std::uint8_t* to = buffer.data();
    std::size_t size = buffer.size();
    std::uint64_t b = pos_ / blockSize;
    std::size_t o = std::size_t(pos_ % blockSize);
    load_block(b);
    while (size > blockSize - o) {
        std::size_t n = std::size_t(blockSize - o);
        std::memcpy(to, block_buffer_.data() + o, n);
        to += n;
        pos_ += n;
        size -= n;
        b = pos_ / blockSize;
        o = 0;
        load_block(b);
    }
    std::memcpy(to, block_buffer_.data() + o, size);
    pos_ += size;
    return buffer.size();
}

}  // namespace quill
