// The output of the image writer when a CSO file is wanted as well: every write goes to the
// ISO file, and the image's sectors also go to a CsoWriter as they are written, so that the
// ISO and the CSO are finished together instead of the ISO being read back once it is done.
// Any other compressor of BlockImageWriter.h (a CHD's) takes the sectors the same way, and a tee
// may write to another tee, for a CSO and a CHD at once.
//
// The compressor takes the image front to back, so the tee relies on the writer writing it
// that way (Iso::write does). It does not trust that: a write anywhere else than where the
// previous one ended gives up the compression (the bytes already compressed might change), and
// finish() then says so, for the caller to compress the finished ISO instead. The compression
// only starts once the image's size is known (expect_size()), since the CSO index is sized
// from it; the few sectors written before are held until then.
//
// A failure on the CSO side (a full disk under the CSO file) never fails the ISO: it ends the
// compression, and finish() throws it once the ISO is complete.
#pragma once

#include <exception>
#include <memory>

#include "CsoWriter.h"
#include "stream/Stream.h"

namespace quill {

class CsoTeeStream : public Stream {
public:
    // cso is written from its start; level and options are those of CsoWriter.
    CsoTeeStream(StreamPtr iso, StreamPtr cso, int level, const CsoWriteOptions& options = {});
    // The compressor that `make` returns once the size is known, writing a file of its own.
    CsoTeeStream(StreamPtr iso, BlockImageWriterFactory make);
    ~CsoTeeStream() override;

    bool readable() const override { return iso_->readable(); }
    bool writeable() const override { return true; }
    std::size_t read(MutableByteSpan buffer) override;
    void write(ByteSpan data) override;
    std::uint64_t seek(std::int64_t offset, Origin origin = Origin::Begin) override;
    std::uint64_t position() const override { return pos_; }
    std::uint64_t size() override { return iso_->size(); }
    void flush() override { iso_->flush(); }
    // Closes the ISO file only; the CSO is completed by finish().
    void close() override { iso_->close(); }

    // The image will be this many bytes long.
    void expect_size(std::uint64_t size);

    enum class Outcome {
        Written,  // the CSO file is complete
        GivenUp,  // the image was not written front to back, or not to its expected size:
                  // the CSO file holds nothing of use
    };
    // After the whole image was written: completes the CSO file. Throws the CSO side's failure.
    Outcome finish();

private:
    void giveUp();
    void compress(ByteSpan data);

    StreamPtr iso_;
    std::uint64_t pos_ = 0;
    std::uint64_t expected_ = 0;
    bool sized_ = false;
    bool givenUp_ = false;
    std::uint64_t passed_ = 0;  // image bytes handed on to the CSO side (or held)
    Bytes held_;                // bytes that came before the size was known
    BlockImageWriterFactory make_;
    std::unique_ptr<BlockImageWriter> writer_;
    std::exception_ptr error_;  // the CSO side's failure
};

}  // namespace quill
