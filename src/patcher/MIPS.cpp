/*
 * Builds the LUI and ORI words of a 32-bit constant by laying fields over an opcode with setBits,
 * and writes them; floats take the same path as their bit pattern.
 */
#include "MIPS.h"

#include <bit>

#include "base/Error.h"

namespace quill {

std::uint32_t setBits(std::uint32_t word, std::uint32_t x, int shift, int width)
{
    // Shifting a 32-bit value by 32 is undefined in C++, so the full mask is spelled out; a width
    // of 5 gives 0x1F.
    std::uint32_t mask = width >= 32 ? 0xFFFFFFFFu : ((1u << width) - 1u);
    return (word & ~(mask << shift)) | ((x & mask) << shift);
}

std::uint32_t floatBits(float value)
{
    return std::bit_cast<std::uint32_t>(value);
}

void LOAD_32BIT(Stream& exe, std::optional<std::uint64_t> luiPosition, std::optional<std::uint64_t> oriPosition,
                MIPS_REGS a, MIPS_REGS b, std::uint32_t value)
{
    std::uint32_t lui = setBits(kOpLUI << 26, std::uint32_t(a), 16, 5);
    // ORI zero-extends its immediate, so the upper half needs no carry correction: 0x3F801234
    // splits into 0x3F80 and 0x1234.
    lui = setBits(lui, value >> 16, 0, 16);
    if (luiPosition) exe.seek(std::int64_t(*luiPosition));
    exe.writeU32(lui);

    std::uint32_t ori = setBits(kOpORI << 26, std::uint32_t(b), 16, 5);
    // The source field must name the register the LUI filled, or the upper half is lost.
    ori = setBits(ori, std::uint32_t(a), 21, 5);
    ori = setBits(ori, value & 0xFFFF, 0, 16);
    if (oriPosition) exe.seek(std::int64_t(*oriPosition));
    exe.writeU32(ori);
}

void LOAD_32BIT(Stream& exe, std::optional<std::uint64_t> luiPosition, std::optional<std::uint64_t> oriPosition,
                MIPS_REGS a, MIPS_REGS b, float value)
{
    LOAD_32BIT(exe, luiPosition, oriPosition, a, b, floatBits(value));
}

void set_LUI_Float(Stream& exe, std::uint64_t position, float value)
{
    std::uint32_t bits = floatBits(value);
    exe.seek(std::int64_t(position));
    exe.writeU16(std::uint16_t(bits >> 16));
    if ((bits & 0xFFFF) != 0) fail("Float in only LUI requires 16bit low zero");
}

}  // namespace quill
