/*
 * Builds and edits a volume descriptor in place in its raw bytes. make() stamps the identifying
 * header, and the setters then overwrite single fields; callers must keep offset plus field width
 * within the 2048 bytes.
 */
#include "VolumeDescriptor.h"

#include <algorithm>
#include <cstring>

#include "IsoBytes.h"

namespace quill {

VolumeDescriptor VolumeDescriptor::make(Type type)
{
    VolumeDescriptor d;
    d.bytes_[0] = type;
    std::memcpy(d.bytes_.data() + 1, "CD001", 5);
    d.bytes_[6] = 1;
    if (type == Primary) {
        // An unset date is ASCII "0" digits, not the zero bytes the array starts with.
        for (std::size_t at : {CreationDate, ModificationDate, ExpirationDate, EffectiveDate})
            d.set_date(at, unsetVolumeDate());
    }
    return d;
}

bool VolumeDescriptor::is_primary() const
{
    return bytes_[0] == Primary && std::memcmp(bytes_.data() + 1, "CD001", 5) == 0;
}

void VolumeDescriptor::set_text(std::size_t offset, std::size_t size, std::string_view text)
{
    std::size_t n = std::min(size, text.size());
    std::memcpy(bytes_.data() + offset, text.data(), n);
    // Text shorter than its field is padded: 5 bytes in a 32-byte field leave 27 spaces, while 40
    // bytes are cut to 32.
    std::memset(bytes_.data() + offset + n, ' ', size - n);
}

void VolumeDescriptor::set_both16(std::size_t offset, std::uint16_t v)
{
    putBoth16(bytes_.data() + offset, v);
}

void VolumeDescriptor::set_both32(std::size_t offset, std::uint32_t v)
{
    putBoth32(bytes_.data() + offset, v);
}

void VolumeDescriptor::set_le32(std::size_t offset, std::uint32_t v)
{
    putLe32(bytes_.data() + offset, v);
}

void VolumeDescriptor::set_be32(std::size_t offset, std::uint32_t v)
{
    putBe32(bytes_.data() + offset, v);
}

void VolumeDescriptor::set_date(std::size_t offset, const VolumeDate& date)
{
    std::copy(date.begin(), date.end(), bytes_.data() + offset);
}

}  // namespace quill
