// Compresses a plain disc image into a CSO file ("CISO" version 1, 2048-byte blocks; the
// layout is in CsoHeader.h) as the image's bytes arrive, front to back. Every block is
// compressed on its own with raw deflate, so groups of blocks are compressed on several threads
// at once while the output stays exactly what one thread compressing block after block would
// write. A block that deflate does not make smaller than 2048 bytes is stored as it is, bit 31
// of its index entry set.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "BlockImageWriter.h"
#include "stream/Stream.h"

namespace quill {

// Called with (block about to be compressed, block count + 1).
using CsoProgress = std::function<void(std::uint64_t current, std::uint64_t total)>;

struct CsoWriteOptions {
    // Compressing threads; 0 uses every core.
    unsigned threads = 0;
    // Asked between groups of blocks; when it answers true the write stops with "Cancelled".
    std::function<bool()> cancelled;
};

class CsoWriter : public BlockImageWriter {
public:
    // Writes the header of an image of imageSize bytes and a zeroed index to `out` from its
    // start. Fails rather than begin a file whose index alone would reach 2 GiB.
    CsoWriter(Stream& out, std::uint64_t imageSize, int level, const CsoWriteOptions& options = {},
              CsoProgress progress = {});
    // Ends the compressing threads; a writer that was not finished leaves its file incomplete.
    ~CsoWriter() override;
    CsoWriter(const CsoWriter&) = delete;
    CsoWriter& operator=(const CsoWriter&) = delete;

    // The image's next bytes. Bytes past the last whole block are left out of the file (its
    // header still counts them), as are bytes past the image size.
    void write(ByteSpan data) override;
    // Reads the rest of the image from `in` straight into the blocks (what write() would be
    // given, without a copy in between); the stream must hold it.
    void write_from(Stream& in);
    // Image bytes received so far.
    std::uint64_t received() const { return received_; }
    // Writes what is left and fills in the index; the whole image must have arrived. Fails
    // rather than write a file that would reach 2 GiB, since bit 31 of the index is the
    // stored-block flag.
    void finish() override;

private:
    struct Batch;
    class Pipeline;

    void startBatch();
    void submitBatch();
    void writeOldest();

    Stream& out_;
    std::uint64_t size_;
    std::uint64_t blocks_;
    std::uint64_t received_ = 0;
    std::uint64_t nextBlock_ = 0;  // first block of the batch being filled
    std::uint64_t position_ = 0;   // where the next block's bytes go in the file
    CsoWriteOptions options_;
    CsoProgress progress_;
    std::unique_ptr<Pipeline> pipeline_;
    Batch* filling_ = nullptr;  // the batch receiving bytes, not yet submitted
};

}  // namespace quill
