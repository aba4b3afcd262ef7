// Compresses a plain disc image into a CHD file as the image's bytes arrive, front to back, in
// the form PSP emulators ask for: version 5, "DVD " metadata, hunks of 2048 bytes, each coded
// with the best of lzma, zlib, huff and flac (ChdHunkEncoder.h) on several threads, a hunk
// equal to an earlier one stored as a copy of it, the compressed map, and the header's SHA-1s
// of the data and of data and metadata. The file is laid out as chdman lays it out: header,
// metadata, hunks, map; the same image gives the same bytes on every platform and run.
#pragma once

#include <cstdint>
#include <memory>

#include "CsoWriter.h"
#include "stream/Stream.h"

namespace quill {

// The CSO writer's options and progress serve the CHD writer too.
using ChdWriteOptions = CsoWriteOptions;
using ChdProgress = CsoProgress;

class ChdWriter : public BlockImageWriter {
public:
    static constexpr std::uint32_t kHunkBytes = 2048;

    // Writes the header and metadata of an image of imageSize bytes to `out` from its start.
    ChdWriter(Stream& out, std::uint64_t imageSize, const ChdWriteOptions& options = {}, ChdProgress progress = {});
    ~ChdWriter() override;
    ChdWriter(const ChdWriter&) = delete;
    ChdWriter& operator=(const ChdWriter&) = delete;

    // The image's next bytes; bytes past the image size are left out.
    void write(ByteSpan data) override;
    // Reads the rest of the image from `in`.
    void write_from(Stream& in);
    std::uint64_t received() const { return received_; }
    // Writes what is left, the map and the final header; the whole image must have arrived.
    void finish() override;

private:
    struct Batch;
    class Pipeline;
    struct Entry;

    void startBatch();
    void submitBatch();
    void writeOldest();

    Stream& out_;
    std::uint64_t size_;
    std::uint64_t hunks_;
    std::uint64_t received_ = 0;
    std::uint64_t nextHunk_ = 0;
    std::uint64_t position_ = 0;
    ChdWriteOptions options_;
    ChdProgress progress_;
    std::unique_ptr<Pipeline> pipeline_;
    Batch* filling_ = nullptr;
    struct State;
    std::unique_ptr<State> state_;
};

// Writes `in` from its start to `out` from its start.
void write_chd(Stream& in, Stream& out, const ChdProgress& progress = {}, const ChdWriteOptions& options = {});

}  // namespace quill
