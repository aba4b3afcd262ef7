/*
 * Reads big-endian numbers, strings and rectangles from one stream; every read moves that stream's
 * position, so calls must follow the file's field order.
 */
#include "PSDReader.h"

#include <algorithm>

#include "base/Error.h"

namespace quill {

std::uint8_t PSDReader::u8()
{
    return source_->readU8();
}

std::uint16_t PSDReader::u16()
{
    std::uint8_t b[2];
    source_->readExact(b);
    return be16(b);
}

std::uint32_t PSDReader::u32()
{
    std::uint8_t b[4];
    source_->readExact(b);
    return be32(b);
}

std::string PSDReader::string(std::size_t n)
{
    // The length comes from the file: the bytes must be there before they size a buffer.
    if (n > remaining()) fail(kUnexpectedEnd);
    return toString(source_->readBytes(n));
}

PSDRect PSDReader::rect()
{
    // Each initialiser finishes before the next starts, so the four reads keep the stored order.
    std::int32_t top = s32(), left = s32(), bottom = s32(), right = s32();
    return {left, top, right - left, bottom - top};
}

void PSDReader::align(std::uint64_t n)
{
    std::uint64_t p = position();
    // At position 10 with n = 4, 10 % 4 is 2 and 2 bytes are skipped; testing n first avoids a
    // modulo by zero.
    if (n > 1 && p % n != 0) skip(n - p % n);
}

std::uint64_t PSDReader::remaining() const
{
    std::uint64_t total = source_->size();
    // A position past the end gives 0 instead of wrapping round.
    return total - std::min(total, source_->position());
}

}  // namespace quill
