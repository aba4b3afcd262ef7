// The instruction words that `quill patch` writes, read back by the GNU disassembler.
#include <cstdio>
#include <map>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "PatcherTestUtil.h"
#include "RunCommand.h"
#include "TestUtil.h"
#include "patcher/MIPS.h"
#include "patcher/load_patch.h"
#include "sstring/sstring.h"
#include "stream/FileStream.h"

using namespace quill;

namespace {

using test::CommandResult;
using test::runCommand;

// The disassembly of a little-endian MIPS32 binary (the PSP runs a 32-bit MIPS; the generic
// "mips" machine would show "ori a0,zero,1" as the 64-bit "dli"), by file offset:
// "lui\tt6,0x3f59". Aliases
// such as "li" are turned off so that every instruction shows under its own name.
std::map<std::uint64_t, std::string> disassemble(const std::string& path)
{
    CommandResult r = runCommand("mipsel-linux-gnu-objdump -D -b binary -m mips:isa32 -M no-aliases " + path);
    EXPECT_EQ(r.status, 0) << r.out;
    std::map<std::uint64_t, std::string> out;
    for (const std::string& line : split(r.out, '\n')) {
        // "     154:\t263f083c \tlui\tt0,0x3f26"
        std::vector<std::string> fields = split(line, '\t');
        if (fields.size() < 4 || !endsWith(fields[0], ":")) continue;
        std::uint64_t offset = std::stoull(strip(fields[0].substr(0, fields[0].size() - 1)), nullptr, 16);
        out[offset] = fields[2] + "\t" + fields[3];
    }
    return out;
}

CommandResult quillPatch(const std::string& args)
{
    return runCommand(std::string(QUILL_EXE) + " patch " + args);
}

}  // namespace

TEST(PatchedInstructions, ReadBackByTheDisassembler)
{
    test::TempDir dir;
    Bytes exe(0x200, 0);
    auto put = [&](std::uint32_t address, std::uint32_t word) { putLe32(&exe[address + 0x54], word); };
    put(0x100, 0x3C080000);  // lui t0,0x0
    put(0x104, 0x35080000);  // ori t0,t0,0x0
    put(0x108, 0x3C090000);  // lui t1,0x0
    put(0x130, 0x3C040014);  // lui a0,0x14
    put(0x134, 0x34840000);  // ori a0,a0,0x0
    put(0x138, 0x3C030014);  // lui v1,0x14
    put(0x13C, 0xA0650000);  // sb a1,0(v1)
    writeWholeFile(dir.file("in.bin"), exe);
    writeWholeFile(dir.file("script.txt"), toBytes("#set patch_displace 0x54\n"
                                                   "#set reg_t6 14\n"
                                                   "#set reg_v0 2\n"
                                                   "F4 @ 0x100 : 0.65\n"
                                                   "F2 @ 0x108 : 184\n"
                                                   "F4 @ 0x110,0x120 : reg_t6, reg_v0, 0.85\n"
                                                   "#patch 0x134, 0x130, 0x0013C000\n"
                                                   "#patch 0x13C, 0x138, 0x00140010\n"
                                                   "u4 @ 0x140 : 0x34040000 + 1\n"));
    CommandResult r = quillPatch(dir.file("in.bin") + " " + dir.file("out.bin") + " " + dir.file("script.txt"));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out,
              "PATCH(00000100) : 0.650000\n"
              "PATCH(00000108) : 184.000000\n"
              "PATCH(00000110,00000120) : 0.850000\n"
              "load_patch(00000134, 00000130) : 0013C000\n"
              "load_patch(0000013C, 00000138) : 00140010\n");

    auto code = disassemble(dir.file("out.bin"));
    struct Expected {
        std::uint64_t offset;
        const char* text;
    } expected[] = {
        {0x154, "lui\tt0,0x3f26"},      {0x158, "ori\tt0,t0,0x6666"}, {0x15C, "lui\tt1,0x4338"},
        {0x164, "lui\tt6,0x3f59"},      {0x174, "ori\tv0,t6,0x999a"}, {0x184, "lui\ta0,0x14"},
        {0x188, "addiu\ta0,a0,-16384"}, {0x18C, "lui\tv1,0x14"},      {0x190, "sb\ta1,16(v1)"},
        {0x194, "ori\ta0,zero,0x1"},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(fmt::format("{:X}", e.offset));
        EXPECT_EQ(code[e.offset], e.text);
    }
    EXPECT_EQ(readWholeFile(dir.file("out.bin")).size(), exe.size());
}

TEST(PatchedInstructions, ArchiveScriptsOnAPlantedExecutable)
{
    // Plant, at every place that post.txt patches, the instructions its records expect: the
    // way a sample executable is made from the record list.
    Patcher reader;
    for (const char* name : {"pre.txt", "langs/es.txt", "post.txt"}) {
        FileStream script(std::string(QUILL_PATCH_DIR) + "/exe/" + name, FileMode::Read, 8192);
        reader.parse(script);
    }
    Bytes exe(1153433, 0);
    for (const auto& patch : reader.patches()) {
        for (const PatchSite& site : patch->sites()) {
            std::uint8_t* at = &exe[site.address + 0x54];
            switch (site.role) {
                case PatchSite::Role::LuiOriPair:
                    putLe32(at, 0x3C080000);      // lui t0,0
                    putLe32(at + 4, 0x35080000);  // ori t0,t0,0
                    break;
                case PatchSite::Role::LuiImmediate:
                    putLe32(at, 0x3C090000);  // lui t1,0
                    break;
                case PatchSite::Role::UpperLui: {
                    auto* load = dynamic_cast<const load_patch*>(patch.get());
                    putLe32(at, 0x3C040000 | ((load->value() + 0x8000) >> 16));  // lui a0,upper
                    break;
                }
                case PatchSite::Role::OffsetWord:
                    putLe32(at, 0x24840000);  // addiu a0,a0,0
                    break;
                default:
                    break;
            }
        }
    }
    test::TempDir dir;
    writeWholeFile(dir.file("in.bin"), exe);
    std::string exeDir = std::string(QUILL_PATCH_DIR) + "/exe/";
    CommandResult r = quillPatch(dir.file("in.bin") + " " + dir.file("out.bin") + " " + exeDir + "pre.txt " + exeDir +
                                 "langs/es.txt " + exeDir + "post.txt");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("PATCH(000213E8,000213FC) : 0.850000\n"), std::string::npos) << r.out;

    auto code = disassemble(dir.file("out.bin"));
    struct Expected {
        std::uint64_t address;
        const char* text;
    } expected[] = {
        {0xAA378, "ori\ta0,zero,0x1"},                                  // the language number of Spanish
        {0xC3F6C, "lui\tt0,0x3f26"},                                    // Description.Size 0.65
        {0xC3F70, "ori\tt0,t0,0x6666"},   {0xC3FB8, "lui\tt1,0x4338"},  // Yes.X 184
        {0x213E8, "lui\tt6,0x3f59"},  // the dialogue scale 0.85, built in t6, moved to v0
        {0x213FC, "ori\tv0,t6,0x999a"},   {0x4B09C, "lui\ta0,0x14"},  // the width table's address re-aimed
        {0x4B0A8, "addiu\ta0,a0,-16384"},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(fmt::format("{:X}", e.address));
        EXPECT_EQ(code[e.address + 0x54], e.text);
    }
    EXPECT_EQ(readWholeFile(dir.file("out.bin")).size(), exe.size());

    // The same scripts from the built-in patch archive give the same executable.
    CommandResult fromArchive = quillPatch("--lang es " + dir.file("in.bin") + " " + dir.file("lang.bin"));
    ASSERT_EQ(fromArchive.status, 0) << fromArchive.out;
    EXPECT_EQ(fromArchive.out, r.out);
    EXPECT_TRUE(readWholeFile(dir.file("lang.bin")) == readWholeFile(dir.file("out.bin")));
}
