// The patch scripts of the archive (patch/exe): they parse in the order the build reads them,
// define what the other scripts rely on, and their records fit the executable.
#include <algorithm>
#include <set>

#include <gtest/gtest.h>

#include "PatcherTestUtil.h"
#include "TestUtil.h"
#include "patcher/int_patch.h"
#include "sstring/sstring.h"
#include "stream/FileStream.h"

using namespace quill;

namespace {

const std::string kExeDir = std::string(QUILL_PATCH_DIR) + "/exe/";

// The size of the executable the patches are written for (about 1.1 MB).
constexpr std::uint64_t kExeSize = 1153433;

void parseFile(Patcher& patcher, const std::string& name)
{
    FileStream script(kExeDir + name, FileMode::Read, 8192);
    patcher.parse(script);
}

}  // namespace

TEST(ArchiveScripts, PreDefinesGlyphsRegistersAndDisplacement)
{
    Patcher p;
    parseFile(p, "pre.txt");
    const char* names[] = {"zr", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2",
                           "t3", "t4", "t5", "t6", "t7", "s0", "s1", "s2", "s3", "s4", "s5",
                           "s6", "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra"};
    for (int i = 0; i < 32; ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(p.evaluate(std::string("reg_") + names[i])->f(), i);
    }
    EXPECT_EQ(p.evaluate("reg_start")->f(), 32);
    EXPECT_EQ(p.evaluate("glyph_addr")->f(), 0xF3F82);
    EXPECT_EQ(p.evaluate("glyph_base")->f(), 0xA1);
    EXPECT_EQ(p.evaluate("glyph_addr_base")->f(), 0xF3E40);
    EXPECT_EQ(p.evaluate("patch_displace")->f(), 0x54);
    EXPECT_TRUE(p.patches().empty());
}

TEST(ArchiveScripts, EveryLanguageParsesBetweenPreAndPost)
{
    struct Case {
        const char* acro;
        int langId;
        const char* characters;  // every character the language's texts need beyond ASCII
    } cases[] = {
        {"en", 0, "‘’“”…—é"},
        {"es", 1, "áéíóúüñÁÉÍÓÚÑ¿¡"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.acro);
        StringProcessor processor;
        Patcher p;
        p.setProcessor(&processor);
        p.set("split_text", "1");
        parseFile(p, "pre.txt");
        parseFile(p, std::string("langs/") + c.acro + ".txt");
        std::size_t glyphs = p.patches().size();
        parseFile(p, "post.txt");
        EXPECT_EQ(p.evaluate("lang_id")->f(), c.langId);

        // Each character maps to its own byte from glyph_base up, and the glyph table entry of
        // that byte holds the character.
        std::string text = c.characters;
        std::size_t pos = 0;
        std::set<std::uint8_t> bytes;
        while (pos < text.size()) {
            char32_t ch = decodeUtf8(text, pos);
            std::string utf8;
            appendUtf8(utf8, ch);
            std::string mapped = p.process(utf8);
            ASSERT_EQ(mapped.size(), 1u) << "character U+" << std::hex << std::uint32_t(ch) << " is not mapped";
            std::uint8_t byte = std::uint8_t(mapped[0]);
            EXPECT_GE(byte, 0xA1);
            EXPECT_TRUE(bytes.insert(byte).second) << "two characters share a byte";
            bool glyphFound = false;
            for (std::size_t i = 0; i < glyphs; ++i) {
                auto* glyph = dynamic_cast<const int_patch*>(p.patches()[i].get());
                if (glyph && glyph->address() == 0xF3E40u + byte * 2u) glyphFound = glyph->value() == ch;
            }
            EXPECT_TRUE(glyphFound) << "no glyph for U+" << std::hex << std::uint32_t(ch);
        }

        // Every record lies inside an executable of about 1.1 MB, and no two records overlap.
        std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
        for (const auto& patch : p.patches()) {
            for (const PatchSite& site : patch->sites()) {
                std::uint64_t begin = site.address + 0x54u;
                EXPECT_LE(begin + site.size, kExeSize);
                if (site.role != PatchSite::Role::UpperLui) ranges.emplace_back(begin, begin + site.size);
            }
        }
        std::sort(ranges.begin(), ranges.end());
        for (std::size_t i = 1; i < ranges.size(); ++i)
            EXPECT_LE(ranges[i - 1].second, ranges[i].first) << "records overlap at " << std::hex << ranges[i].first;

        // The language number lands in the ORI at 0x000AA378.
        bool languageStored = false;
        for (const auto& patch : p.patches()) {
            auto* ip = dynamic_cast<const int_patch*>(patch.get());
            if (ip && ip->address() == 0xAA378u) languageStored = ip->value() == 0x34040000u + c.langId;
        }
        EXPECT_TRUE(languageStored);

        // Every value-line kind and the re-aim are used.
        std::set<PatchKind> kinds;
        for (const auto& patch : p.patches()) kinds.insert(patch->kind());
        EXPECT_EQ(kinds.size(), 6u);
    }
}
