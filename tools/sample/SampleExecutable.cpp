#include "SampleExecutable.h"

#include <algorithm>

#include "PatternStream.h"
#include "patcher/Patcher.h"
#include "sfs/HostFolder.h"
#include "stream/MemoryStream.h"
#include "texts/StringProcessor.h"
#include "translation/PatchLayout.h"

namespace quill::sample {

namespace {

// Instruction words of the unpatched game at each kind of patched place.
constexpr std::uint32_t kLuiAt = 0x3C013F80;    // lui $at, 0x3F80   (upper half of 1.0f)
constexpr std::uint32_t kOriAt = 0x34210000;    // ori $at, $at, 0
constexpr std::uint32_t kLuiT0 = 0x3C083F80;    // lui $t0, 0x3F80
constexpr std::uint32_t kLuiT6 = 0x3C0E3F80;    // lui $t6, 0x3F80
constexpr std::uint32_t kNop = 0x00000000;      // nop
constexpr std::uint32_t kLuiA1 = 0x3C050014;    // lui $a1, 0x0014
constexpr std::uint32_t kAddiuA1 = 0x24A51000;  // addiu $a1, $a1, 0x1000
constexpr std::uint32_t kOne = 0x3F800000;      // 1.0f
constexpr std::uint32_t kGlyphTableSize = 256;  // one UTF-16 unit per one-byte character code

void putWord(Bytes& exe, std::uint64_t at, std::uint32_t word)
{
    putLe32(exe.data() + at, word);
}

}  // namespace

Bytes makeSampleExecutable(const std::string& patchDir)
{
    StringProcessor processor;
    Patcher patcher;
    patcher.setProcessor(&processor);
    loadPatchScripts(patcher, *HostFolder::read(patchDir), "en");
    const std::int64_t displace = patcher.evaluate("patch_displace")->integer();
    const std::uint64_t glyphTable = std::uint64_t(patcher.evaluate("glyph_addr_base")->integer() + displace);

    // Room for every patched place and the glyph table, rounded up to a whole 64 KiB.
    std::uint64_t end = glyphTable + 2 * kGlyphTableSize;
    for (const auto& record : patcher.patches())
        for (const PatchSite& site : record->sites())
            end = std::max<std::uint64_t>(end, std::uint64_t(site.address + displace + site.size));
    end = (end + 0x20000 + 0xFFFF) & ~std::uint64_t(0xFFFF);

    // Made-up code everywhere else.
    Bytes exe(end);
    PatternStream code(end, 0xB007, 1.0);
    code.readExact(exe);
    // An ELF header with one program header, which end where the loaded code begins
    // (patch_displace): the build checks every record against the segment it lands in.
    std::fill_n(exe.begin(), std::ptrdiff_t(displace), std::uint8_t(0));
    const std::uint8_t elf[] = {0x7F, 'E', 'L', 'F', 1, 1, 1, 0};
    std::copy(std::begin(elf), std::end(elf), exe.begin());
    putLe16(exe.data() + 16, 2);     // e_type: an executable
    putLe16(exe.data() + 18, 8);     // e_machine: MIPS
    putLe32(exe.data() + 20, 1);     // e_version
    putLe32(exe.data() + 28, 0x34);  // e_phoff
    putLe16(exe.data() + 40, 0x34);  // e_ehsize
    putLe16(exe.data() + 42, 0x20);  // e_phentsize
    putLe16(exe.data() + 44, 1);     // e_phnum
    putLe16(exe.data() + 46, 0x28);  // e_shentsize
    std::uint8_t* segment = exe.data() + 0x34;
    putLe32(segment, 1);                                                  // p_type: loaded
    putLe32(segment + 4, std::uint32_t(displace));                        // p_offset
    putLe32(segment + 16, std::uint32_t(end - std::uint64_t(displace)));  // p_filesz
    putLe32(segment + 20, std::uint32_t(end - std::uint64_t(displace)));  // p_memsz
    putLe32(segment + 24, 7);                                             // p_flags: read, write, execute
    putLe32(segment + 28, 0x10);                                          // p_align

    // The game's own glyph table: printable ASCII at its own codes, nothing elsewhere.
    for (std::uint32_t c = 0; c < kGlyphTableSize; ++c)
        putLe16(exe.data() + glyphTable + 2 * c, std::uint16_t(c >= 0x20 && c < 0x7F ? c : 0));

    for (const auto& record : patcher.patches()) {
        for (const PatchSite& site : record->sites()) {
            std::uint64_t at = site.address + std::uint64_t(displace);
            switch (site.role) {
                case PatchSite::Role::Data:
                    if (record->kind() == PatchKind::Float)
                        putWord(exe, at, kOne);
                    else if (at < glyphTable || at >= glyphTable + 2 * kGlyphTableSize)
                        std::fill_n(exe.begin() + std::ptrdiff_t(at), site.size, std::uint8_t(0));
                    break;
                case PatchSite::Role::LuiOriPair:
                    putWord(exe, at, kLuiAt);
                    putWord(exe, at + 4, kOriAt);
                    break;
                case PatchSite::Role::LuiImmediate:
                    putWord(exe, at, kLuiT0);
                    break;
                case PatchSite::Role::LuiWord:
                    putWord(exe, at, kLuiT6);
                    break;
                case PatchSite::Role::OriWord:
                    putWord(exe, at, kNop);
                    break;
                case PatchSite::Role::OffsetWord:
                    putWord(exe, at, kAddiuA1);
                    break;
                case PatchSite::Role::UpperLui:
                    putWord(exe, at, kLuiA1);
                    break;
            }
        }
    }
    return exe;
}

}  // namespace quill::sample
