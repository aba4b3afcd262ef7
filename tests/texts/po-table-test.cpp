#include <gtest/gtest.h>

#include <algorithm>

#include "TestUtil.h"
#include "sstring/sstring.h"
#include "stream/FileStream.h"
#include "stream/MemoryStream.h"
#include "texts/PoTable.h"
#include "texts/Translate.h"

using namespace quill;

namespace {

const char* kHeader =
    "msgid \"\"\n"
    "msgstr \"\"\n"
    "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
    "\n";

Translate compile(const PoTable& table)
{
    MemoryStream bin;
    table.writeTable(bin);
    // Writing leaves the position at the end; without going back, the load would start there and
    // find no records.
    bin.seek(0);
    Translate t;
    t.load(bin);
    return t;
}

}  // namespace

TEST(PoTable, EntriesBecomeRecords)
{
    std::string po = std::string(kHeader) +
                     "#: scripts/ev001.txt:3\n"
                     "msgctxt \"ev001_0001\"\n"
                     "msgid \"Hello.\"\n"
                     "msgstr \"Hola.\"\n"
                     "\n"
                     "#, fuzzy\n"
                     "msgctxt \"ev001_0002\"\n"
                     "msgid \"See you.\"\n"
                     "msgstr \"Hasta luego.\"\n"
                     "\n"
                     "msgctxt \"ev001_0003\"\n"
                     "msgid \"Not yet.\"\n"
                     "msgstr \"\"\n"
                     "\n"
                     "msgctxt \"ev001_0004\"\n"
                     "msgid \"\"\n"
                     "\"Two\\n\"\n"
                     "\"lines \\\"quoted\\\"\"\n"
                     "msgstr \"Dos\\nl\xC3\xADneas \\\"citadas\\\"\"\n"
                     "\n"
                     "#~ msgctxt \"old_0001\"\n"
                     "#~ msgid \"Gone\"\n"
                     "#~ msgstr \"Ido\"\n";
    PoTable table = PoTable::readPoText(po, "es.po");
    // Neither the header, with its empty msgid, nor the entry commented out with #~ counts, so 4
    // of the 6 definitions are left.
    ASSERT_EQ(table.entries().size(), 4u);
    EXPECT_EQ(table.entries()[0].id, "ev001_0001");
    // The reader keeps a fuzzy entry with its mark and its translation; the source line takes the
    // translation's place when the table is compiled.
    EXPECT_TRUE(table.entries()[1].fuzzy);

    struct Case {
        const char* id;
        const char* text;
    } cases[] = {
        {"ev001_0001", "Hola."},                           // translated
        {"ev001_0002", "See you."},                        // fuzzy: the source line
        {"ev001_0003", "Not yet."},                        // untranslated: the source line
        {"ev001_0004", "Dos\nl\xC3\xADneas \"citadas\""},  // escapes and continued strings
    };
    Translate t = compile(table);
    EXPECT_EQ(t.table().size(), 4u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(t.get(c.id), c.text);
    }
    EXPECT_FALSE(t.has("old_0001"));
}

TEST(PoTable, RoundTripThroughTheTableAndBack)
{
    PoTable table;
    // One entry for each case: translated, untranslated with characters that need escaping, fuzzy,
    // and empty on both sides, which must still be kept.
    table.add({"a_1", "First", "Primero", false});
    table.add({"a_2", "Line\nbreak \"q\" \\ tab\t", "", false});
    table.add({"a_3", "Fuzzy", "Borroso", true});
    table.add({"a_4", "", "", false});

    // PO text written and read back keeps every entry as it was.
    PoTable again = PoTable::readPoText(table.toPoText(), "round.po");
    ASSERT_EQ(again.entries().size(), table.entries().size());
    for (std::size_t i = 0; i < table.entries().size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(again.entries()[i].id, table.entries()[i].id);
        EXPECT_EQ(again.entries()[i].source, table.entries()[i].source);
        EXPECT_EQ(again.entries()[i].translation, table.entries()[i].translation);
        EXPECT_EQ(again.entries()[i].fuzzy, table.entries()[i].fuzzy);
    }

    // Build, dump, build again: the same table bytes.
    MemoryStream first;
    table.writeTable(first);
    first.seek(0);
    // The table holds ids and final texts, not sources or fuzzy marks: a_3 was compiled as
    // "Fuzzy", and "Borroso" is gone. The dumped entries therefore differ from the first ones, yet
    // compile to the same bytes, because the text of each is the same.
    PoTable dumped = PoTable::readTable(first);
    PoTable reread = PoTable::readPoText(dumped.toPoText(), "dump.po");
    MemoryStream second;
    reread.writeTable(second);
    EXPECT_TRUE(first.data() == second.data());
    EXPECT_EQ(dumped.find("a_1")->text(), "Primero");
    EXPECT_EQ(dumped.find("a_2")->text(), "Line\nbreak \"q\" \\ tab\t");
    EXPECT_EQ(dumped.find("a_3")->text(), "Fuzzy");
}

TEST(PoTable, MalformedFilesNameTheLine)
{
    struct Case {
        std::string po;
        const char* message;
    } cases[] = {
        {std::string(kHeader) + "msgctxt \"a\"\nmsgid \"x\"\nmsgstr \"y\"\n\nmsgid \"no id\"\nmsgstr \"z\"\n",
         "t.po:9: entry without msgctxt: every text needs its id (msgid \"no id\")"},
        {std::string(kHeader) +
             "msgctxt \"a\"\nmsgid \"x\"\nmsgstr \"y\"\n\nmsgctxt \"a\"\nmsgid \"x2\"\nmsgstr \"z\"\n",
         "t.po:10: duplicate text id 'a' (first defined at line 6)"},
        {std::string(kHeader) +
             "msgctxt \"a\"\nmsgid \"x\"\nmsgstr \"y\"\n\nmsgctxt \"a\"\nmsgid \"x\"\nmsgstr \"z\"\n",
         "t.po:10: duplicate message definition (first defined at line 6)"},
        {std::string(kHeader) + "msgctxt \"a\"\nmsgid \"x\nmsgstr \"y\"\n", "t.po:7: end-of-line within string"},
        // A file saved in another encoding is told so at its first line that is not UTF-8.
        {std::string(kHeader) + "msgctxt \"a\"\nmsgid \"x\"\nmsgstr \"\xFF\"\n", "t.po:7: not UTF-8: save it as UTF-8"},
        {std::string(kHeader) + "msgctxt \"a\"\nmsgid \"x\"\nbogus\n", "t.po:7: keyword \"bogus\" unknown"},
        // The texts are UTF-8 whatever the header says, and without a header.
        {"msgctxt \"a\"\nmsgid \"x\"\nmsgstr \"caf\xE9\"\n", "t.po:3: not UTF-8: save it as UTF-8"},
        {"msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=ISO-8859-1\\n\"\n\nmsgctxt \"a\"\nmsgid \"caf\xE9\"\n"
         "msgstr \"y\"\n",
         "t.po:5: not UTF-8: save it as UTF-8; its header names the charset ISO-8859-1: 'msgconv --to-code=UTF-8 "
         "t.po -o t.po' converts it"},
        {"# caf\xE9\nmsgctxt \"a\"\nmsgid \"x\"\nmsgstr \"y\"\n", "t.po:1: not UTF-8: save it as UTF-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.po);
        EXPECT_THROW_MSG(PoTable::readPoText(c.po, "t.po"), c.message);
    }
}

TEST(PoTable, TableCutShortFailsWithTheReadError)
{
    // A record is a 4-byte id length, the id, a 4-byte text length and the text. The first takes
    // 16 bytes, so the second has its id length at 16, its id at 20, its text length at 24 and its
    // text from 28 to the end at 37. The cuts at 18, 22, 25 and 36 fall into these four parts in
    // turn.
    MemoryStream whole;
    writeTranslationRecord(whole, "id_1", "text");
    writeTranslationRecord(whole, "id_2", "more text");
    // Cut inside the second record's id length, id, text length and text.
    for (std::size_t cut : {std::size_t(18), std::size_t(22), std::size_t(25), whole.data().size() - 1}) {
        SCOPED_TRACE(cut);
        MemoryStream in(Bytes(whole.data().begin(), whole.data().begin() + std::ptrdiff_t(cut)));
        EXPECT_THROW_MSG(PoTable::readTable(in), kUnexpectedEnd);
        in.seek(0);
        Translate t;
        EXPECT_THROW_MSG(t.load(in), kUnexpectedEnd);
    }
    // A later record with the same id replaces the earlier one in place.
    writeTranslationRecord(whole, "id_1", "again");
    // Copying from data() did not move the position of whole, so the new record went after the
    // other two.
    whole.seek(0);
    PoTable table = PoTable::readTable(whole);
    ASSERT_EQ(table.entries().size(), 2u);
    EXPECT_EQ(table.entries()[0].text(), "again");
}

TEST(PoTable, FilesOnDisk)
{
    test::TempDir dir;
    PoTable table;
    table.add({"x_1", "Yes", "S\xC3\xAD", false});
    table.writePo(dir.file("t.po"));
    PoTable back = PoTable::readPo(dir.file("t.po"));
    ASSERT_EQ(back.entries().size(), 1u);
    EXPECT_EQ(back.entries()[0].text(), "S\xC3\xAD");
    EXPECT_THROW(PoTable::readPo(dir.file("missing.po")), Error);
    // A table file may repeat an id, the later record winning, but add refuses it by the id alone,
    // whatever the rest of the entry holds.
    EXPECT_THROW_MSG(table.add({"x_1", "", "", false}), "duplicate text id 'x_1'");
}

// Windows Notepad starts a UTF-8 file with a byte order mark, which gettext's own reader takes
// for a syntax error.
TEST(PoTable, ByteOrderMarkIsSkipped)
{
    const std::string po = "\xEF\xBB\xBF" + std::string(kHeader) + "msgctxt \"a\"\nmsgid \"x\"\nmsgstr \"y\"\n\n" +
                           "msgctxt \"b\"\nmsgid \"x\"\nmsgstr \"z\"\n";
    PoTable text = PoTable::readPoText(po, "t.po");
    ASSERT_EQ(text.entries().size(), 2u);
    EXPECT_EQ(text.entries()[1].text(), "z");
    // Lines are the file's.
    EXPECT_EQ(text.entries()[1].line,
              std::size_t(std::count(po.begin(), po.begin() + po.find("msgid \"x\"\nmsgstr \"z\""), '\n') + 1));
    test::TempDir dir;
    writeWholeFile(dir.file("t.po"), toBytes(po));
    EXPECT_EQ(PoTable::readPo(dir.file("t.po")).entries().size(), 2u);
    EXPECT_THROW_MSG(
        PoTable::readPoText("\xEF\xBB\xBF" + std::string(kHeader) + "msgctxt \"a\"\nmsgid \"x\nmsgstr \"\"\n", "t.po"),
        "t.po:7: end-of-line within string");
}

// The header field that names the language whose texts stand in for untranslated entries.
TEST(PoTable, UntranslatedFromTheHeader)
{
    const std::string header =
        "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
        "\"X-Quill-Untranslated-From: en\\n\"\n\n";
    PoTable fr = PoTable::readPoText(header + "msgctxt \"a\"\nmsgid \"x\"\nmsgstr \"\"\n", "fr.po");
    EXPECT_EQ(fr.untranslatedFrom(), "en");
    EXPECT_EQ(PoTable::readPoText(kHeader, "t.po").untranslatedFrom(), "");
    PoTable en = PoTable::readPoText("msgctxt \"a\"\nmsgid \"x\"\nmsgstr \"Ex\"\n", "en.po");
    // fr has no translation of "a", so its text would be the msgid, "x". The text en has for the
    // same id goes before that.
    fr.takeStandIns(en);
    EXPECT_EQ(fr.entries()[0].text(), "Ex");
    // Without a table at hand, or with a name that leads elsewhere, nothing is compiled.
    EXPECT_THROW_MSG(compilePoText(header, "fr.po"),
                     "fr.po: X-Quill-Untranslated-From names 'en', and no table of it is at hand");
    const std::string climbing = replaceAll(header, ": en", ": ../en");
    // The lookup given here answers whatever name it gets, so the failure comes from the name
    // itself: it must be a language code, not a path that climbs out of the folder.
    EXPECT_THROW_MSG(compilePoText(climbing, "fr.po", [](const std::string&) { return PoTable(); }),
                     "fr.po: X-Quill-Untranslated-From '../en' is no language code");

    // Written back with its header and the translator comments.
    PoTable made;
    made.setHeader("Content-Type: text/plain; charset=UTF-8\nX-Quill-Untranslated-From: en\n");
    PoEntry e{"a", "x", "", false};
    // A note may have several lines. Each needs its own "#." mark above the msgctxt, or the second
    // would be read as part of the entry and break the PO syntax.
    e.note = "en: Ex\nand more";
    made.add(e);
    std::string written = made.toPoText();
    EXPECT_NE(written.find("\"X-Quill-Untranslated-From: en\\n\"\n"), std::string::npos) << written;
    EXPECT_NE(written.find("#. en: Ex\n#. and more\nmsgctxt \"a\"\n"), std::string::npos) << written;
}
