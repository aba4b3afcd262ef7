/*
 * Copies bytes between the caller and the array at the current position, which read() and write()
 * both advance.
 */
#include "MemoryStream.h"

#include <algorithm>
#include <cstring>

namespace quill {

std::size_t MemoryStream::read(MutableByteSpan buffer)
{
    // A seek may leave the position past the end, where the subtraction below would wrap around.
    if (pos_ >= data_.size()) return 0;
    std::size_t n = std::min<std::uint64_t>(buffer.size(), data_.size() - pos_);
    std::memcpy(buffer.data(), data_.data() + pos_, n);
    pos_ += n;
    return n;
}

void MemoryStream::write(ByteSpan data)
{
    if (data.empty()) return;
    std::uint64_t end = pos_ + data.size();
    if (end > data_.size()) data_.resize(std::size_t(end));
    std::memcpy(data_.data() + pos_, data.data(), data.size());
    pos_ = end;
}

std::uint64_t MemoryStream::seek(std::int64_t offset, Origin origin)
{
    pos_ = seekTarget(offset, origin, pos_, data_.size());
    return pos_;
}

}  // namespace quill
