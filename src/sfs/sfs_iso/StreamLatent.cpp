/*
 * Forwards calls to a real stream that the first read, seek or size creates and later calls reuse.
 */
#include "StreamLatent.h"

namespace quill {

void StreamLatent::ensure()
{
    if (!real_) real_ = create();
}

std::size_t StreamLatent::read(MutableByteSpan buffer)
{
    ensure();
    return real_->read(buffer);
}

std::uint64_t StreamLatent::seek(std::int64_t offset, Origin origin)
{
    ensure();
    return real_->seek(offset, origin);
}

std::uint64_t StreamLatent::position() const
{
    // Nothing has moved a stream that was never opened.
    return real_ ? real_->position() : 0;
}

std::uint64_t StreamLatent::size()
{
    ensure();
    return real_->size();
}

void StreamLatent::close()
{
    // A stream never used is not opened just to be closed.
    if (real_) real_->close();
}

}  // namespace quill
