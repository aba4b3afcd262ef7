// The few MIPS32 instruction encodings the patch records build or change. Words are stored
// little-endian; in an I-type instruction the opcode is bits 26-31, rs bits 21-25, rt bits
// 16-20 and the 16-bit immediate bits 0-15.
#pragma once

#include <cstdint>
#include <optional>

#include "stream/Stream.h"

namespace quill {

// The general-purpose registers by number.
enum class MIPS_REGS : std::uint8_t {
    zr,
    at,
    v0,
    v1,
    a0,
    a1,
    a2,
    a3,
    t0,
    t1,
    t2,
    t3,
    t4,
    t5,
    t6,
    t7,
    s0,
    s1,
    s2,
    s3,
    s4,
    s5,
    s6,
    s7,
    t8,
    t9,
    k0,
    k1,
    gp,
    sp,
    fp,
    ra,
};

inline constexpr std::uint32_t kOpLUI = 0x0F;
inline constexpr std::uint32_t kOpORI = 0x0D;
inline constexpr std::uint32_t kOpADDIU = 0x09;
inline constexpr std::uint32_t kOpSB = 0x28;

// The word with the bit field of `width` bits at bit `shift` set to the low bits of x.
std::uint32_t setBits(std::uint32_t word, std::uint32_t x, int shift, int width);

// The IEEE 754 single-precision bit pattern of a float.
std::uint32_t floatBits(float value);

// Writes LUI a, upper half followed by ORI b, a, lower half, which loads `value` into register
// b. Each instruction goes to its position, or, without one, right after whatever the stream
// wrote last. Register numbers keep their low 5 bits.
void LOAD_32BIT(Stream& exe, std::optional<std::uint64_t> luiPosition, std::optional<std::uint64_t> oriPosition,
                MIPS_REGS a, MIPS_REGS b, std::uint32_t value);
void LOAD_32BIT(Stream& exe, std::optional<std::uint64_t> luiPosition, std::optional<std::uint64_t> oriPosition,
                MIPS_REGS a, MIPS_REGS b, float value);

// Writes the upper half of the float's pattern (the immediate of a LUI) at the position, then
// fails with "Float in only LUI requires 16bit low zero" when the lower half is not zero: a lone
// LUI can only load floats whose low 16 bits are clear.
void set_LUI_Float(Stream& exe, std::uint64_t position, float value);

}  // namespace quill
