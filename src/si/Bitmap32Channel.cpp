/*
 * Maps the view's 8-bit values onto one byte of each owner pixel through pixelAt, so the owner's
 * colour key plays no part.
 */
#include "Bitmap32Channel.h"

namespace quill {

Bitmap32::Channel::Channel(std::shared_ptr<Bitmap32> owner, int index) : owner_(std::move(owner)), index_(index) {}

void Bitmap32::Channel::set(int x, int y, std::uint32_t value)
{
    std::uint32_t* p = owner_->pixelAt(x, y);
    if (!p) return;
    unsigned shift = unsigned(index_) * 8;
    *p = (*p & ~(0xFFu << shift)) | ((value & 0xFF) << shift);
}

std::uint32_t Bitmap32::Channel::get(int x, int y) const
{
    std::uint32_t* p = owner_->pixelAt(x, y);
    if (!p) return 0xFFFFFFFF;
    return (*p >> (unsigned(index_) * 8)) & 0xFF;
}

RGBA Bitmap32::Channel::getPaletteColor(int i) const
{
    // The cast wraps, so getColor outside the picture, where get gives 0xFFFFFFFF, yields entry
    // 255, opaque white.
    return RGBA(std::uint8_t(i), std::uint8_t(i), std::uint8_t(i), 255);
}

}  // namespace quill
