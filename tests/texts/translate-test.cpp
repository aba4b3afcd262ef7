#include <gtest/gtest.h>

#include "TestUtil.h"
#include "stream/MemoryStream.h"
#include "texts/Translate.h"

using namespace quill;

TEST(StringProcessor, MapsCharactersAndPassesTheRest)
{
    StringProcessor p;
    EXPECT_EQ(p.process("caf\xC3\xA9"), "caf\xC3\xA9");
    p.mapByte(0xE9, 0xA1);
    EXPECT_EQ(p.process("caf\xC3\xA9"), "caf\xA1");
    p.map(U'\u00F1', "ny");
    EXPECT_EQ(p("a\xC3\xB1o"), "anyo");
    EXPECT_THROW_MSG(p.process("bad\xC3"), "Invalid UTF-8 sequence at byte 3");
}

// Reading what a build wrote: the one-byte codes back as the characters they stand for.
TEST(StringProcessor, RestoresMappedCodes)
{
    StringProcessor p;
    p.mapByte(U'\u00E8', 0xA1);
    p.mapByte(U'\u00EA', 0xA2);
    p.mapByte(U'x', 0x41);  // ASCII stays ASCII: mnemonics and numbers are read too
    p.mapByte(U'\u00E9', 0xA2);
    EXPECT_EQ(p.restore("lumi\xA1re R\xA2ves A"), "lumi\xC3\xA8re R\xC3\xA9ves A");
    // An unmapped code and UTF-8 that the build passed through stay as they are.
    EXPECT_EQ(p.restore("\xB0 caf\xC3\xA9"), "\xB0 caf\xC3\xA9");
    EXPECT_EQ(p.restore(p.process("lumi\xC3\xA8re")), "lumi\xC3\xA8re");
}

TEST(Translate, LoadsRecordsLaterOnesWin)
{
    MemoryStream file;
    writeTranslationRecord(file, "greeting_0001", "hi");
    writeTranslationRecord(file, "caf\xC3\xA9", "x\xC3\xA9");
    writeTranslationRecord(file, "greeting_0001", "hello");
    // The record layout: 13-byte id, 2-byte text.
    EXPECT_EQ(file.data()[0], 13);
    EXPECT_EQ(file.data()[4 + 13], 2);
    file.seek(0);
    Translate t;
    t.load(file);
    EXPECT_EQ(t.get("greeting_0001"), "hello");

    StringProcessor p;
    p.mapByte(0xE9, 0xA1);
    t.setProcessor(&p);
    EXPECT_EQ(t.get("caf\xC3\xA9"), "x\xA1");
    testing::internal::CaptureStdout();
    // An unknown id comes back unprocessed, after its message.
    EXPECT_EQ(t.get("caf\xC3\xA9!"), "caf\xC3\xA9!");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Can't map 'caf\xC3\xA9!'\n");
}

TEST(Translate, TruncatedTableFailsWithTheReadError)
{
    MemoryStream file;
    writeTranslationRecord(file, "a", "text");
    Bytes cut(file.data().begin(), file.data().end() - 1);
    MemoryStream in(cut);
    Translate t;
    EXPECT_THROW_MSG(t.load(in), kUnexpectedEnd);
    // A length field that claims more than the file holds is refused before allocating.
    MemoryStream huge(Bytes{0xFF, 0xFF, 0xFF, 0x7F, 'a'});
    EXPECT_THROW_MSG(t.load(huge), kUnexpectedEnd);
}

TEST(TranslationRecord, ReadsBackWhatWasWritten)
{
    MemoryStream file;
    writeTranslationRecord(file, "greeting_0001", "caf\xC3\xA9");
    writeTranslationRecord(file, "empty", "");
    file.seek(0);
    TranslationRecord first = readTranslationRecord(file);
    EXPECT_EQ(first.id, "greeting_0001");
    EXPECT_EQ(first.text, "caf\xC3\xA9");
    TranslationRecord second = readTranslationRecord(file);
    EXPECT_EQ(second.id, "empty");
    EXPECT_EQ(second.text, "");
    EXPECT_TRUE(file.eof());
}

TEST(TranslationRecord, RecordCutAnywhereFailsWithTheReadError)
{
    MemoryStream file;
    writeTranslationRecord(file, "id", "text");
    // Cuts inside each of the four fields: id length, id, text length, text.
    for (std::size_t keep = 0; keep < file.data().size(); ++keep) {
        SCOPED_TRACE(keep);
        MemoryStream in(Bytes(file.data().begin(), file.data().begin() + std::ptrdiff_t(keep)));
        EXPECT_THROW_MSG(readTranslationRecord(in), kUnexpectedEnd);
    }
}
