#include "CsoWriter.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "CsoHeader.h"
#include "base/Error.h"
#include "stream/OrderedPipeline.h"

namespace quill {

namespace {

constexpr std::uint32_t kBlock = 2048;
// Blocks handed to a thread at once: large enough that handing over costs nothing, small
// enough that the blocks in flight stay a few megabytes.
constexpr std::size_t kBatchBlocks = 256;
// The highest offset an index entry can hold; bit 31 is the stored-block flag.
constexpr std::uint64_t kMaxOffset = CsoHeader::kOffsetMask;
constexpr const char* kTooLarge = "CSO output would reach 2 GiB, the limit of its index";

// One raw-deflate compressor, reset for every block. A reset compressor produces the same
// bytes as a newly made one, so reuse does not change the output.
class BlockDeflater {
public:
    explicit BlockDeflater(int level)
    {
        if (deflateInit2(&zs_, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) fail("Error deflateInit");
    }
    ~BlockDeflater() { deflateEnd(&zs_); }
    BlockDeflater(const BlockDeflater&) = delete;
    BlockDeflater& operator=(const BlockDeflater&) = delete;

    // Appends the block's bytes as they go into the file; returns their length with the
    // stored-block flag.
    std::uint32_t compress(const std::uint8_t* block, Bytes& out)
    {
        deflateReset(&zs_);
        zs_.next_in = const_cast<std::uint8_t*>(block);
        zs_.avail_in = kBlock;
        zs_.next_out = buffer_;
        zs_.avail_out = sizeof buffer_;
        if (deflate(&zs_, Z_FINISH) != Z_STREAM_END) fail("Error deflate");
        std::size_t c = sizeof buffer_ - zs_.avail_out;
        if (c >= kBlock) {
            out.insert(out.end(), block, block + kBlock);
            return kBlock | CsoHeader::kStoredFlag;
        }
        out.insert(out.end(), buffer_, buffer_ + c);
        return std::uint32_t(c);
    }

private:
    z_stream zs_{};
    std::uint8_t buffer_[2 * kBlock];
};

void writeIndexEntries(Stream& out, std::uint64_t firstEntry, const std::vector<std::uint32_t>& entries)
{
    Bytes raw(entries.size() * 4);
    for (std::size_t i = 0; i < entries.size(); ++i) putLe32(raw.data() + 4 * i, entries[i]);
    out.seek(std::int64_t(CsoHeader::kSize + 4 * firstEntry));
    out.write(raw);
}

}  // namespace

// A group of consecutive blocks on its way through the pipeline: filled by the caller,
// compressed by a worker, written by the caller in block order.
struct CsoWriter::Batch {
    std::uint64_t first = 0;
    std::size_t count = 0;
    Bytes input;
    Bytes output;
    std::vector<std::uint32_t> lengths;  // stored length, with the stored flag
};

// The compressing threads and the compressor each of them keeps. The jobs come last, so that
// their threads have ended before the compressors go.
class CsoWriter::Pipeline {
public:
    Pipeline(unsigned threads, int level)
        : level_(level),
          deflaters_(threads),
          // A batch holds its blocks and about as many compressed bytes.
          jobs_(threads, pipelineSlots(threads, 2 * kBatchBlocks * kBlock),
                [this](Batch& b, unsigned worker) { compress(b, worker); })
    {
    }

    OrderedPipeline<Batch>& jobs() { return jobs_; }

private:
    void compress(Batch& batch, unsigned worker)
    {
        std::unique_ptr<BlockDeflater>& deflater = deflaters_[worker];
        if (!deflater) deflater = std::make_unique<BlockDeflater>(level_);
        batch.output.clear();
        batch.lengths.resize(batch.count);
        for (std::size_t i = 0; i < batch.count; ++i) {
            if (jobs_.stopping()) return;
            batch.lengths[i] = deflater->compress(batch.input.data() + i * kBlock, batch.output);
        }
    }

    int level_;
    std::vector<std::unique_ptr<BlockDeflater>> deflaters_;
    OrderedPipeline<Batch> jobs_;
};

CsoWriter::CsoWriter(Stream& out, std::uint64_t imageSize, int level, const CsoWriteOptions& options,
                     CsoProgress progress)
    : out_(out), size_(imageSize), blocks_(imageSize / kBlock), options_(options), progress_(std::move(progress))
{
    // Even the index alone may not reach the offset limit.
    if (CsoHeader::kSize + 4 * (blocks_ + 1) > kMaxOffset) fail(kTooLarge);
    const unsigned threads = pipelineThreads(options_.threads);

    out_.seek(0);
    CsoHeader header;
    header.total_bytes = imageSize;
    std::uint8_t rawHeader[CsoHeader::kSize];
    header.encode(rawHeader);
    out_.write(rawHeader);
    // The index is written as zeros first and filled in as the blocks are written, so that it
    // is never held whole in memory.
    Bytes zeros(std::size_t(std::min<std::uint64_t>(4 * (blocks_ + 1), 1 << 16)));
    for (std::uint64_t left = 4 * (blocks_ + 1); left > 0;) {
        std::size_t n = std::size_t(std::min<std::uint64_t>(left, zeros.size()));
        out_.write(ByteSpan(zeros.data(), n));
        left -= n;
    }
    position_ = out_.position();
    pipeline_ = std::make_unique<Pipeline>(threads, level);
}

CsoWriter::~CsoWriter() = default;

void CsoWriter::startBatch()
{
    if (options_.cancelled && options_.cancelled()) fail("Cancelled");
    while (pipeline_->jobs().full()) writeOldest();
    Batch& batch = pipeline_->jobs().next();
    batch.first = nextBlock_;
    batch.count = std::size_t(std::min<std::uint64_t>(kBatchBlocks, blocks_ - nextBlock_));
    batch.input.clear();
    batch.input.reserve(batch.count * kBlock);
    if (progress_)
        for (std::size_t i = 0; i < batch.count; ++i) progress_(batch.first + i, blocks_ + 1);
    filling_ = &batch;
}

void CsoWriter::submitBatch()
{
    nextBlock_ += filling_->count;
    filling_ = nullptr;
    pipeline_->jobs().submit();
}

void CsoWriter::write(ByteSpan data)
{
    // Only whole blocks go into the file.
    const std::uint64_t wanted = blocks_ * kBlock;
    std::size_t used = std::size_t(std::min<std::uint64_t>(data.size(), wanted - std::min(wanted, received_)));
    received_ += data.size();
    for (std::size_t at = 0; at < used;) {
        if (!filling_) startBatch();
        Bytes& input = filling_->input;
        std::size_t n = std::min(used - at, filling_->count * kBlock - input.size());
        input.insert(input.end(), data.begin() + at, data.begin() + at + n);
        at += n;
        if (input.size() == filling_->count * kBlock) submitBatch();
    }
}

void CsoWriter::write_from(Stream& in)
{
    const std::uint64_t wanted = blocks_ * kBlock;
    while (received_ < wanted) {
        if (!filling_) startBatch();
        Bytes& input = filling_->input;
        const std::size_t have = input.size();
        input.resize(filling_->count * kBlock);
        in.readExact(MutableByteSpan(input.data() + have, input.size() - have));
        received_ += input.size() - have;
        submitBatch();
    }
    // The bytes past the last whole block are not compressed; they need not be read either.
    received_ = std::max(received_, size_);
}

void CsoWriter::writeOldest()
{
    Batch& batch = pipeline_->jobs().front();
    std::vector<std::uint32_t> entries(batch.count);
    std::uint64_t position = position_;
    for (std::size_t i = 0; i < batch.count; ++i) {
        entries[i] = std::uint32_t(position) | (batch.lengths[i] & CsoHeader::kStoredFlag);
        position += batch.lengths[i] & CsoHeader::kOffsetMask;
    }
    if (position > kMaxOffset) fail(kTooLarge);
    out_.seek(std::int64_t(position_));
    out_.write(batch.output);
    writeIndexEntries(out_, batch.first, entries);
    position_ = position;
    pipeline_->jobs().pop();
}

void CsoWriter::finish()
{
    if (received_ < blocks_ * kBlock) fail(kUnexpectedEnd);
    while (!pipeline_->jobs().empty()) writeOldest();
    writeIndexEntries(out_, blocks_, {std::uint32_t(position_)});
    out_.seek(std::int64_t(position_));
}

}  // namespace quill
