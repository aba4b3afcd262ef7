/*
 * Keeps its own position, counted from the window's low offset, and cuts reads short at the
 * window's end but refuses a write that would cross a fixed high bound.
 */
#include "SliceStream.h"

#include <algorithm>

#include "base/Error.h"

namespace quill {

SliceStream::SliceStream(StreamPtr source, std::uint64_t low, std::optional<std::uint64_t> high)
    : source_(std::move(source)), low_(low), high_(high)
{
    if (high_ && *high_ < low_) fail("Invalid slice");
}

std::uint64_t SliceStream::size()
{
    if (high_) return *high_ - low_;
    // Asked anew on each call, so an unbounded window follows its source's size; a source ending
    // before low_ gives 0, not a wrapped difference.
    std::uint64_t total = source_->size();
    return total > low_ ? total - low_ : 0;
}

std::size_t SliceStream::read(MutableByteSpan buffer)
{
    std::uint64_t limit = size();
    if (pos_ >= limit || buffer.empty()) return 0;
    // With bounds 100 and 150 and position 40, a 20-byte request is cut to 10 and read from source
    // offset 140.
    std::size_t n = std::size_t(std::min<std::uint64_t>(buffer.size(), limit - pos_));
    source_->seek(std::int64_t(low_ + pos_), Origin::Begin);
    std::size_t got = source_->read(buffer.first(n));
    pos_ += got;
    return got;
}

void SliceStream::write(ByteSpan data)
{
    if (high_ && pos_ + data.size() > *high_ - low_) fail("Write past the end of a slice");
    source_->seek(std::int64_t(low_ + pos_), Origin::Begin);
    source_->write(data);
    pos_ += data.size();
}

std::uint64_t SliceStream::seek(std::int64_t offset, Origin origin)
{
    pos_ = seekTarget(offset, origin, pos_, size());
    return pos_;
}

}  // namespace quill
