// A window of another stream, from a low offset to a high one (or to the source's end when
// unbounded). Every read or write positions the source first, so several windows can share one
// source as long as one thread uses them at a time.
#pragma once

#include <optional>

#include "Stream.h"

namespace quill {

class SliceStream : public Stream {
public:
    SliceStream(StreamPtr source, std::uint64_t low, std::optional<std::uint64_t> high);

    bool readable() const override { return source_->readable(); }
    bool writeable() const override { return source_->writeable(); }

    std::size_t read(MutableByteSpan buffer) override;
    void write(ByteSpan data) override;
    std::uint64_t seek(std::int64_t offset, Origin origin = Origin::Begin) override;
    std::uint64_t position() const override { return pos_; }
    std::uint64_t size() override;
    // Closes the source too; see SliceStreamNoClose for windows that must not.
    void close() override { source_->close(); }

    const StreamPtr& source() const { return source_; }

private:
    StreamPtr source_;
    std::uint64_t low_;
    std::optional<std::uint64_t> high_;
    std::uint64_t pos_ = 0;
};

}  // namespace quill
