#include "write_cso.h"

#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include <fmt/printf.h>

#include "CsoHeader.h"
#include "stream/Error.h"

namespace quill {

namespace {

constexpr std::uint32_t kBlock = 2048;
// Blocks handed to a thread at once: large enough that handing over costs nothing, small
// enough that the blocks in flight stay a few megabytes.
constexpr std::size_t kBatchBlocks = 256;
constexpr unsigned kMaxThreads = 64;
// The highest offset an index entry can hold; bit 31 is the stored-block flag.
constexpr std::uint64_t kMaxOffset = CsoHeader::kOffsetMask;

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

    // Appends the block's bytes as they go into the file and returns its index flag.
    std::uint32_t compress(const std::uint8_t* block, Bytes& out, std::size_t& length)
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
            length = kBlock;
            return CsoHeader::kStoredFlag;
        }
        out.insert(out.end(), buffer_, buffer_ + c);
        length = c;
        return 0;
    }

private:
    z_stream zs_{};
    std::uint8_t buffer_[2 * kBlock];
};

// A group of consecutive blocks on its way through the pipeline: read by the caller's thread,
// compressed by a worker, written by the caller's thread in block order.
struct Batch {
    std::uint64_t first = 0;
    std::size_t count = 0;
    Bytes input;
    Bytes output;
    std::vector<std::uint32_t> lengths;  // stored length, with the stored flag
    bool done = false;
    std::exception_ptr error;
};

class Pipeline {
public:
    Pipeline(unsigned threads, int level) : level_(level)
    {
        for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this] { work(); });
    }
    ~Pipeline()
    {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        ready_.notify_all();
        for (std::thread& t : workers_) t.join();
    }
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    void submit(Batch* batch)
    {
        {
            std::lock_guard lock(mutex_);
            batch->done = false;
            batch->error = nullptr;
            queue_.push_back(batch);
        }
        ready_.notify_one();
    }

    void wait(Batch* batch)
    {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [batch] { return batch->done; });
        if (batch->error) std::rethrow_exception(batch->error);
    }

private:
    void work()
    {
        std::unique_ptr<BlockDeflater> deflater;
        for (;;) {
            Batch* batch;
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [this] { return stop_ || !queue_.empty(); });
                if (stop_) return;
                batch = queue_.front();
                queue_.pop_front();
            }
            try {
                if (!deflater) deflater = std::make_unique<BlockDeflater>(level_);
                batch->output.clear();
                batch->lengths.resize(batch->count);
                for (std::size_t i = 0; i < batch->count; ++i) {
                    std::size_t length = 0;
                    std::uint32_t flag = deflater->compress(batch->input.data() + i * kBlock, batch->output, length);
                    batch->lengths[i] = std::uint32_t(length) | flag;
                }
            } catch (...) {
                batch->error = std::current_exception();
            }
            {
                std::lock_guard lock(mutex_);
                batch->done = true;
            }
            done_.notify_all();
        }
    }

    int level_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::condition_variable done_;
    std::deque<Batch*> queue_;
    bool stop_ = false;
    std::vector<std::thread> workers_;
};

void writeIndexEntries(Stream& out, std::uint64_t firstEntry, const std::vector<std::uint32_t>& entries)
{
    Bytes raw(entries.size() * 4);
    for (std::size_t i = 0; i < entries.size(); ++i) putLe32(raw.data() + 4 * i, entries[i]);
    out.seek(std::int64_t(CsoHeader::kSize + 4 * firstEntry));
    out.write(raw);
}

}  // namespace

void write_cso(Stream& in, Stream& out, int level, const CsoProgress& progress, const CsoWriteOptions& options)
{
    unsigned threads = options.threads ? options.threads : std::thread::hardware_concurrency();
    threads = std::clamp(threads, 1u, kMaxThreads);

    in.seek(0);
    out.seek(0);
    CsoHeader header;
    header.total_bytes = in.size();
    const std::uint64_t blocks = header.total_bytes / kBlock;
    // Even the index alone may not reach the offset limit.
    if (CsoHeader::kSize + 4 * (blocks + 1) > kMaxOffset)
        fail("CSO output would reach 2 GiB, the limit of its index");

    std::uint8_t rawHeader[CsoHeader::kSize];
    header.encode(rawHeader);
    out.write(rawHeader);
    // The index is written as zeros first and filled in as the blocks are written, so that it
    // is never held whole in memory.
    {
        Bytes zeros(std::size_t(std::min<std::uint64_t>(4 * (blocks + 1), 1 << 16)));
        for (std::uint64_t left = 4 * (blocks + 1); left > 0;) {
            std::size_t n = std::size_t(std::min<std::uint64_t>(left, zeros.size()));
            out.write(ByteSpan(zeros.data(), n));
            left -= n;
        }
    }
    std::uint64_t position = out.position();

    const std::uint64_t batchCount = (blocks + kBatchBlocks - 1) / kBatchBlocks;
    // Two batches per thread keep every thread busy while the caller's thread reads and writes.
    std::vector<Batch> slots(2 * threads + 1);
    Pipeline pipeline(threads, level);
    std::uint64_t nextRead = 0;
    std::vector<std::uint32_t> entries;
    for (std::uint64_t nextWrite = 0; nextWrite < batchCount; ++nextWrite) {
        while (nextRead < batchCount && nextRead - nextWrite < slots.size()) {
            if (options.cancelled && options.cancelled()) fail("Cancelled");
            Batch& batch = slots[nextRead % slots.size()];
            batch.first = nextRead * kBatchBlocks;
            batch.count = std::size_t(std::min<std::uint64_t>(kBatchBlocks, blocks - batch.first));
            if (progress)
                for (std::size_t i = 0; i < batch.count; ++i) progress(batch.first + i, blocks + 1);
            batch.input.resize(batch.count * kBlock);
            in.readExact(batch.input);
            pipeline.submit(&batch);
            ++nextRead;
        }

        Batch& batch = slots[nextWrite % slots.size()];
        pipeline.wait(&batch);
        entries.resize(batch.count);
        for (std::size_t i = 0; i < batch.count; ++i) {
            entries[i] = std::uint32_t(position) | (batch.lengths[i] & CsoHeader::kStoredFlag);
            position += batch.lengths[i] & CsoHeader::kOffsetMask;
        }
        if (position > kMaxOffset) fail("CSO output would reach 2 GiB, the limit of its index");
        out.write(batch.output);
        writeIndexEntries(out, batch.first, entries);
        out.seek(std::int64_t(position));
    }
    writeIndexEntries(out, blocks, {std::uint32_t(position)});
}

}  // namespace quill
