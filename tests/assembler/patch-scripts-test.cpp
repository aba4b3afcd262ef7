// The script sources and translation tables of the patch archive, checked together: every source
// assembles with every table without a missing text, comes back unchanged through the
// disassembler, and the tables hold exactly the texts the sources and topic files ask for.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <filesystem>
#include <regex>
#include <set>

#include "PatchSources.h"
#include "TestUtil.h"
#include "assembler/Assembler.h"
#include "assembler/Disassembler.h"
#include "assembler/OpcodeTable.h"
#include "assembler/OriginalTexts.h"
#include "btd/BTD.h"
#include "patcher/Patcher.h"
#include "sfs/HostFolder.h"
#include "sstring/sstring.h"
#include "stream/FileStream.h"
#include "stream/MemoryStream.h"
#include "texts/PoTable.h"
#include "translation/PatchLayout.h"

using namespace quill;
namespace fs = std::filesystem;

namespace {

using test::compiledTable;
using test::kPatch;

// The motion-portrait topic files of the sample game; a topic file asks for all of its 12 topics,
// so every one is translated (a missing one would show its id in the game).
const char* const kTopicFiles[] = {"0000ess0", "0001ess0"};
constexpr int kTranslatedTopics = 12;

std::vector<fs::path> sources()
{
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(kPatch / "script"))
        if (e.path().extension() == ".txt") out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

Bytes assemble(const fs::path& source, const Translate& table)
{
    SCOPED_TRACE(source.filename().string());
    FileStream in(source.string(), FileMode::Read, 8192);
    MemoryStream out;
    Assembler assembler;
    assembler.setTranslate(&table);
    // The capture must end even when the assembly fails, or the test's own report is lost.
    testing::internal::CaptureStdout();
    try {
        assembler.assemble(in, out);
    } catch (...) {
        testing::internal::GetCapturedStdout();
        throw;
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << source;
    return out.data();
}

std::set<std::string> sourceIds()
{
    std::set<std::string> ids;
    const std::regex id(R"(\$([A-Za-z_][A-Za-z0-9_]*))");
    for (const fs::path& path : sources()) {
        Bytes bytes = readWholeFile(path.string());
        std::string text(bytes.begin(), bytes.end());
        for (std::sregex_iterator it(text.begin(), text.end(), id), end; it != end; ++it) ids.insert((*it)[1]);
    }
    return ids;
}

}  // namespace

TEST(PatchScripts, AssembleWithEveryTableAndRoundTrip)
{
    ASSERT_FALSE(sources().empty());
    Translate en = compiledTable("en");
    Translate es = compiledTable("es");
    Translate original = originalTexts(PoTable::readPo((kPatch / "texts" / "en.po").string()));
    for (const fs::path& path : sources()) {
        for (const Translate* table : {&en, &es, &original}) {
            Bytes script = assemble(path, *table);
            std::string disassembly = Disassembler::disassemble(script);
            MemoryStream in(toBytes(disassembly)), out;
            Assembler().assemble(in, out);
            EXPECT_EQ(out.data(), script) << path;
        }
        // The languages really differ from the game's own texts.
        EXPECT_NE(assemble(path, en), assemble(path, original)) << path;
        EXPECT_NE(assemble(path, es), assemble(path, en)) << path;
    }
}

TEST(PatchScripts, UseEveryMnemonicAndSomeHexOnlyOpcodes)
{
    std::set<int> used;
    for (const fs::path& path : sources()) {
        Bytes bytes = readWholeFile(path.string());
        std::string text(bytes.begin(), bytes.end());
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            std::string name = line.substr(0, line.find(' ', line.find_first_not_of(' ')));
            name.erase(0, name.find_first_not_of(' '));
            if (name.empty() || name[0] == ':') continue;
            used.insert(Assembler().opcodeOf(name));
        }
    }
    const OpcodeTable& table = OpcodeTable::instance();
    int hexOnly = 0;
    for (int op = 0; op < 256; ++op) {
        const OpcodeInfo* info = table.info(op);
        if (!info) continue;
        if (!info->mnemonic.empty())
            EXPECT_TRUE(used.count(op)) << info->mnemonic << " is used by no script source";
        else if (used.count(op))
            ++hexOnly;
    }
    EXPECT_GE(hexOnly, 3);
}

TEST(PatchScripts, TablesHoldExactlyTheTextsAskedFor)
{
    std::set<std::string> wanted = sourceIds();
    for (const char* base : kTopicFiles)
        for (int t = 0; t < kTranslatedTopics; ++t) {
            wanted.insert(fmt::format("mpt_{}_{}", base, t));
            for (int q = 0; q < 3; ++q) wanted.insert(fmt::format("mpq_{}_{}_{}", base, t, q));
        }
    for (const char* lang : {"en", "es"}) {
        PoTable po = PoTable::readPo((kPatch / "texts" / (std::string(lang) + ".po")).string());
        std::set<std::string> have;
        for (const PoEntry& e : po.entries()) {
            have.insert(e.id);
            EXPECT_FALSE(e.translation.empty() || e.fuzzy) << lang << ": " << e.id << " is not translated";
            // Topic names and questions must fit their fields even before the character mapping
            // shortens the accented letters.
            std::size_t limit = e.id.starts_with("mpt_")   ? BTD::kNameSize - 1
                                : e.id.starts_with("mpq_") ? BTD::kTextSize - 1
                                                           : std::size_t(-1);
            EXPECT_LE(e.source.size(), limit) << e.id;
            EXPECT_LE(e.translation.size(), limit) << lang << ": " << e.id;
        }
        EXPECT_EQ(have, wanted) << lang;
    }
}

TEST(PatchScripts, TranslationsUseOnlyCharactersTheFontHas)
{
    // A character that is neither ASCII nor mapped by the language's patch scripts would reach
    // the game as UTF-8 bytes, which its font draws as garbage.
    for (const char* lang : {"en", "es"}) {
        StringProcessor processor;
        Patcher patcher;
        patcher.setProcessor(&processor);
        loadPatchScripts(patcher, *HostFolder::read(kPatch.string()), lang);
        EXPECT_FALSE(processor.mapping().empty()) << lang;
        PoTable po = PoTable::readPo((kPatch / "texts" / (std::string(lang) + ".po")).string());
        for (const PoEntry& e : po.entries()) {
            for (std::size_t pos = 0; pos < e.translation.size();) {
                char32_t c = decodeUtf8(e.translation, pos);
                EXPECT_TRUE(c < 0x80 || processor.mapping().count(c))
                    << lang << ": " << e.id << " has U+" << std::hex << std::uint32_t(c);
            }
            for (char c : e.source) EXPECT_LT(std::uint8_t(c), 0x80) << e.id;
        }
    }
}
