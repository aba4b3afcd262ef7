/*
 * Applies patch records to executables held in memory and compares the resulting bytes, the trace
 * on standard output and the error texts. Many cases go in as script text through patchWith, which
 * parses and applies in one step, while others build a record directly to control its addresses
 * and displacement. A script address becomes a file offset by adding patch_displace, so with 0x54
 * the address 0x100 lands at 0x154. Standard output is captured around apply wherever the trace is
 * compared or would clutter the test log.
 */
#include <fmt/printf.h>
#include <gtest/gtest.h>

#include "PatcherTestUtil.h"
#include "TestUtil.h"
#include "patcher/LUI_ORI_float_patch_separated.h"
#include "patcher/MIPS.h"
#include "patcher/int_patch.h"
#include "patcher/load_patch.h"
#include "sstring/sstring.h"

using namespace quill;
using quill::test::hex;
using quill::test::patchWith;

namespace {

// Must reach past the highest write in the table, the two bytes at 0xC400C, which come from
// address 0xC3FB8 plus 0x54.
constexpr std::size_t kBlankExeSize = 0xD0000;

// Every case writes into an executable of zeros with the displacement 0x54; the bytes at
// `offset` must be `bytes`, and every other byte must still be zero.
struct WriteCase {
    const char* line;
    // File offsets with the displacement already added, each with its bytes in hex, parted by
    // single spaces because the test splits on them.
    std::vector<std::pair<std::size_t, const char*>> writes;
    // The exact standard output; empty for records that must print nothing.
    const char* trace;
};

}  // namespace

TEST(PatchRecords, WriteExactlyTheirBytes)
{
    // F4 with one address fills only the 16-bit immediates of a LUI and the ORI after it: 0.65 is
    // 0x3F266666, so 26 3F goes to the first word and 66 66 to the next, and the opcode halves
    // stay zero. With two addresses and registers it writes whole instructions: 0.85 is
    // 0x3F59999A, giving 0x3C0E3F59 and 0x35C2999A for registers 14 and 2. An integer too wide for
    // its field loses its high bits, so 0x12345 as u2 leaves 0x2345.
    WriteCase cases[] = {
        {"u2 @ 0x100 : 0x12345", {{0x154, "45 23"}}, ""},
        {"u4 @ 0x100 : -1", {{0x154, "FF FF FF FF"}}, ""},
        {"u4 @ 0x100 : 0x34040000 + 2", {{0x154, "02 00 04 34"}}, ""},
        {"f4 @ 0x100 : 0.65", {{0x154, "66 66 26 3F"}}, ""},
        {"F4 @ 0x000C3F6C : 0.65", {{0xC3FC0, "26 3F"}, {0xC3FC4, "66 66"}}, "PATCH(000C3F6C) : 0.650000\n"},
        {"F2 @ 0x000C3FB8 : 184", {{0xC400C, "38 43"}}, "PATCH(000C3FB8) : 184.000000\n"},
        {"F2 @ 0x100 : 0.71875", {{0x154, "38 3F"}}, "PATCH(00000100) : 0.718750\n"},
        {"F4 @ 0x000213E8,0x000213FC : 14, 2, 0.85",
         {{0x2143C, "59 3F 0E 3C"}, {0x21450, "9A 99 C2 35"}},
         "PATCH(000213E8,000213FC) : 0.850000\n"},
        // Register numbers keep their low five bits.
        {"F4 @ 0x10,0x20 : 33, 34, 1",
         {{0x64, "80 3F 01 3C"}, {0x74, "00 00 22 34"}},
         "PATCH(00000010,00000020) : 1.000000\n"},
        {"@ 0x200\n#map_and_put_glyph \xD1\x8F 1", {{0x254, "4F 04"}}, ""},
        // A character beyond the basic plane puts its high surrogate.
        {"@ 0x200\n#map_and_put_glyph \xF0\x9F\x98\x80 1", {{0x254, "3D D8"}}, ""},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.line);
        MemoryStream exe(Bytes(kBlankExeSize, 0));
        testing::internal::CaptureStdout();
        patchWith(std::string("#set patch_displace 0x54\n") + c.line, exe);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.trace);
        // The expected image is rebuilt from zeros plus the listed writes, so that one comparison
        // also catches stray bytes.
        Bytes expected(kBlankExeSize, 0);
        for (const auto& [offset, text] : c.writes) {
            std::size_t at = offset;
            for (const std::string& b : split(text, ' ')) expected[at++] = std::uint8_t(std::stoul(b, nullptr, 16));
        }
        // The size is asserted first because hex indexes the bytes without a bounds check.
        ASSERT_EQ(exe.data().size(), kBlankExeSize);
        // Comparing the short hex strings first makes a failure readable; the whole-image check
        // below only says that something differs.
        for (const auto& [offset, text] : c.writes) EXPECT_EQ(hex(exe.data(), offset, split(text, ' ').size()), text);
        EXPECT_TRUE(exe.data() == expected) << "bytes outside the expected ones changed";
    }
}

// F2 has only a LUI to hold the float, so the low 16 bits must be zero. 0.65 is 0x3F266666 and
// fails on its 0x6666, but by then the trace is printed and 0x3F26 is stored, so the image is left
// changed.
TEST(PatchRecords, LuiFloatWithLowBitsFailsAfterWritingTheUpperHalf)
{
    MemoryStream exe(Bytes(0x200, 0));
    testing::internal::CaptureStdout();
    EXPECT_THROW_MSG(patchWith("#set patch_displace 0x54\nF2 @ 0x100 : 0.65", exe),
                     "Float in only LUI requires 16bit low zero");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "PATCH(00000100) : 0.650000\n");
    EXPECT_EQ(hex(exe.data(), 0x154, 4), "26 3F 00 00");
}

// The LUI supplies 0x00140000 and the low word adds a signed 16-bit offset. Target 0x0013C000 is
// 0x4000 below, so the offset becomes 0xC000. Targets from 0x00138000 to 0x00147FFF are in reach.
// ORI cannot stay, since it zero-extends its immediate and could not go below the upper half.
TEST(PatchRecords, LoadPatchReaimsTheOffset)
{
    struct Case {
        std::uint32_t lowWord;
        std::uint32_t target;
        std::uint32_t expected;  // 0 when the record must fail
    } cases[] = {
        {0x2484D200, 0x0013C000, 0x2484C000},  // ADDIU a0, a0, -0x2E00 becomes -0x4000
        {0x3484D200, 0x0013C000, 0x2484C000},  // ORI becomes ADDIU
        {0x8C84D200, 0x0013C000, 0x2484C000},  // LW (opcode 0x23) becomes ADDIU too
        {0xA0850000, 0x0013C000, 0xA085C000},  // SB keeps its opcode; only the offset changes
        {0x24840000, 0x00147FFF, 0x24847FFF},  // 0x7FFF above the upper half: in reach
        {0x24840000, 0x00138000, 0x24848000},  // 0x8000 below: in reach
        {0x24840000, 0x00148000, 0},           // 0x8000 above: out of reach
        {0x24840000, 0x00137FFF, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        Bytes bytes(0x100, 0);
        putLe32(&bytes[0x10], 0x3C040014);  // LUI a0, 0x14 at `high`
        putLe32(&bytes[0x20], c.lowWord);   // at `low`
        MemoryStream exe(bytes);
        // The arguments are the low word's address, the LUI's address and the target. With
        // displacement 0 below, both addresses are plain file offsets.
        load_patch patch(0x20, 0x10, c.target);
        testing::internal::CaptureStdout();
        if (c.expected) {
            patch.apply(exe, 0);
            EXPECT_EQ(le32(&exe.data()[0x20]), c.expected);
            // The LUI stays as it was; the record reaches its target through the low word alone.
            EXPECT_EQ(le32(&exe.data()[0x10]), 0x3C040014u);
        } else {
            EXPECT_THROW_MSG(patch.apply(exe, 0),
                             fmt::sprintf("load_patch(00000020, 00000010): target %08X is out of reach of the upper "
                                          "half 00140000",
                                          c.target));
            // An unreachable target must leave the low word untouched.
            EXPECT_EQ(le32(&exe.data()[0x20]), c.lowWord);
        }
        // The trace is expected in both branches, so it is printed even when the target turns out
        // to be unreachable.
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  fmt::sprintf("load_patch(00000020, 00000010) : %08X\n", c.target));
    }
}

// The image has 512 bytes, so address 0x1AC plus 0x54 is the first offset past its end. The sum
// must not wrap at 32 bits: 0xFFFFFFFC gives 4294967376, not a small valid offset. For records
// with two sites, both must be checked before either is written, since 0x10 is in range while its
// partner is not.
TEST(PatchRecords, OutsideTheExecutableFailsAndNeverGrowsIt)
{
    struct Case {
        const char* line;
        const char* message;
    } cases[] = {
        {"u4 @ 0x1AC : 1", "Patch at 000001AC (4 bytes at file offset 512) lies outside the executable (512 bytes)"},
        {"u2 @ 0x1AB : 1", "Patch at 000001AB (2 bytes at file offset 511) lies outside the executable (512 bytes)"},
        {"f4 @ 0xFFFFFFFC : 1",
         "Patch at FFFFFFFC (4 bytes at file offset 4294967376) lies outside the executable "
         "(512 bytes)"},
        {"F4 @ 0x1A8 : 1", "Patch at 000001A8 (8 bytes at file offset 508) lies outside the executable (512 bytes)"},
        {"F2 @ 0x1AE : 1", "Patch at 000001AE (4 bytes at file offset 514) lies outside the executable (512 bytes)"},
        {"F4 @ 0x10,0x1AC : 1, 2, 1",
         "Patch at 000001AC (4 bytes at file offset 512) lies outside the executable (512 bytes)"},
        {"#patch 0x10, 0x200, 0",
         "Patch at 00000200 (4 bytes at file offset 596) lies outside the executable (512 bytes)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        MemoryStream exe(Bytes(0x200, 0));
        testing::internal::CaptureStdout();
        EXPECT_THROW_MSG(patchWith(std::string("#set patch_displace 0x54\n") + c.line, exe), c.message);
        // Ends the capture and drops the text; only the message and the bytes matter here.
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(exe.data().size(), 0x200u);
        EXPECT_TRUE(exe.data() == Bytes(0x200, 0)) << "a failing record wrote something";
    }
    // A negative displacement that puts an address before the start of the file.
    MemoryStream exe(Bytes(0x200, 0));
    EXPECT_THROW_MSG(patchWith("#set patch_displace -0x20\nu2 @ 0x10 : 1", exe),
                     "Patch at 00000010 (2 bytes at file offset -16) lies outside the executable (512 bytes)");
}

TEST(PatchRecords, Helpers)
{
    // The arguments after the word are value, lowest bit and width. A value wider than the field
    // is cut, so 0x3F in five bits becomes 0x1F and the neighbouring bits survive.
    EXPECT_EQ(setBits(0xFFFFFFFF, 0, 16, 5), 0xFFE0FFFFu);
    EXPECT_EQ(setBits(0x3C000000, 0x3F, 16, 5), 0x3C1F0000u);
    EXPECT_EQ(setBits(0x12345678, 0xABCD, 0, 16), 0x1234ABCDu);
    EXPECT_EQ(floatBits(0.85f), 0x3F59999Au);

    // Without positions, LOAD_32BIT writes where the stream is, one word after the other.
    MemoryStream out;
    LOAD_32BIT(out, std::nullopt, std::nullopt, MIPS_REGS::t6, MIPS_REGS::v0, 0.85f);
    ASSERT_EQ(out.data().size(), 8u);
    EXPECT_EQ(le32(&out.data()[0]), 0x3C0E3F59u);
    EXPECT_EQ(le32(&out.data()[4]), 0x35C2999Au);

    // A record at file offset 0 writes there, wherever the stream was left.
    MemoryStream exe(Bytes(0x40, 0));
    // Leaves the stream away from 0, so a record that took offset 0 for "no position given" would
    // write at 0x20, which the last check of this block expects to be zero.
    exe.seek(0x20);
    testing::internal::CaptureStdout();
    LUI_ORI_float_patch_separated(0, 0x10, MIPS_REGS::t6, MIPS_REGS::v0, 0.85f).apply(exe, 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(le32(&exe.data()[0]), 0x3C0E3F59u);
    EXPECT_EQ(le32(&exe.data()[0x10]), 0x35C2999Au);
    EXPECT_EQ(le32(&exe.data()[0x20]), 0u);

    EXPECT_THROW_MSG(int_patch(0, 1, 3).apply(exe, 0), "int_patch size must be 2, 4 or 8");
    // An 8-byte value is stored with its lowest byte first, like the shorter sizes.
    int_patch(0x30, 0x0102030405060708, 8).apply(exe, 0);
    EXPECT_EQ(hex(exe.data(), 0x30, 8), "08 07 06 05 04 03 02 01");
}
