#include "CsoTeeStream.h"

namespace quill {

CsoTeeStream::CsoTeeStream(StreamPtr iso, StreamPtr cso, int level, const CsoWriteOptions& options)
    : iso_(std::move(iso)),
      make_([cso = std::move(cso), level, options](std::uint64_t size) -> std::unique_ptr<BlockImageWriter> {
          return std::make_unique<CsoWriter>(*cso, size, level, options);
      })
{
}

CsoTeeStream::CsoTeeStream(StreamPtr iso, BlockImageWriterFactory make) : iso_(std::move(iso)), make_(std::move(make))
{
}

CsoTeeStream::~CsoTeeStream() = default;

std::size_t CsoTeeStream::read(MutableByteSpan buffer)
{
    iso_->seek(std::int64_t(pos_));
    std::size_t got = iso_->read(buffer);
    pos_ += got;
    return got;
}

std::uint64_t CsoTeeStream::seek(std::int64_t offset, Origin origin)
{
    pos_ = seekTarget(offset, origin, pos_, size());
    return pos_;
}

void CsoTeeStream::write(ByteSpan data)
{
    // The ISO first: its failure is the build's, and nothing is compressed that the ISO lacks.
    iso_->seek(std::int64_t(pos_));
    iso_->write(data);
    if (!givenUp_ && !error_) {
        if (pos_ != passed_)
            giveUp();
        else
            compress(data);
    }
    pos_ += data.size();
}

void CsoTeeStream::giveUp()
{
    givenUp_ = true;
    writer_.reset();
    held_ = Bytes();
}

void CsoTeeStream::compress(ByteSpan data)
{
    passed_ += data.size();
    if (!sized_) {
        held_.insert(held_.end(), data.begin(), data.end());
        return;
    }
    try {
        writer_->write(data);
    } catch (...) {
        error_ = std::current_exception();
        writer_.reset();
    }
}

void CsoTeeStream::expect_size(std::uint64_t size)
{
    if (sized_ || givenUp_ || error_) return;
    expected_ = size;
    sized_ = true;
    try {
        writer_ = make_(size);
        writer_->write(held_);
    } catch (...) {
        error_ = std::current_exception();
        writer_.reset();
    }
    held_ = Bytes();
}

CsoTeeStream::Outcome CsoTeeStream::finish()
{
    if (error_) std::rethrow_exception(error_);
    // Every write ran on from the one before, so the image is exactly the bytes passed on; it
    // must end where the layout said, or the index was sized for another image.
    if (givenUp_ || !sized_ || passed_ != expected_) {
        giveUp();
        return Outcome::GivenUp;
    }
    try {
        writer_->finish();
    } catch (...) {
        error_ = std::current_exception();
        writer_.reset();
        throw;
    }
    writer_.reset();
    return Outcome::Written;
}

}  // namespace quill
