/*
 * Computes a CRC byte by byte through a table built at compile time.
 */
#include "Crc16.h"

#include <array>

namespace quill {

namespace {

constexpr std::array<std::uint16_t, 256> makeTable()
{
    std::array<std::uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        std::uint16_t crc = std::uint16_t(i << 8);
        // For i = 1, seven shifts bring the bit to 0x8000 and the eighth leaves 0x1021.
        for (int bit = 0; bit < 8; ++bit) crc = std::uint16_t((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
        table[i] = crc;
    }
    return table;
}

constexpr std::array<std::uint16_t, 256> kTable = makeTable();

}  // namespace

std::uint16_t crc16(ByteSpan data)
{
    // Empty data returns this value unchanged.
    std::uint16_t crc = 0xFFFF;
    for (std::uint8_t b : data) crc = std::uint16_t((crc << 8) ^ kTable[((crc >> 8) ^ b) & 0xFF]);
    return crc;
}

}  // namespace quill
