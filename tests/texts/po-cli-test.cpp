// quill texts build / dump and the build's quill-po2bin, as programs.
#include <gtest/gtest.h>

#include "RunCommand.h"
#include "TestUtil.h"
#include "sstring/sstring.h"
#include "stream/FileStream.h"
#include "stream/MemoryStream.h"
#include "texts/PoTable.h"
#include "texts/Translate.h"

using namespace quill;
using test::runCommand;

namespace {

// One translated text and one left untranslated. \xC3\xAD is a single letter in UTF-8, so the
// tests also show that such bytes come through the programs unchanged. The Failures test adds a
// field to this header with replaceAll, which finds the place by its exact text.
const char* kPo =
    "msgid \"\"\n"
    "msgstr \"\"\n"
    "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
    "\n"
    "msgctxt \"t_1\"\n"
    "msgid \"Yes\"\n"
    "msgstr \"S\xC3\xAD\"\n"
    "\n"
    "msgctxt \"t_2\"\n"
    "msgid \"No\"\n"
    "msgstr \"\"\n";

// Loads a built file through Translate, so that the checks look texts up by id. The table is used
// after the stream it was loaded from is gone.
Translate loadTable(const std::string& path)
{
    MemoryStream in(readWholeFile(path));
    Translate t;
    t.load(in);
    return t;
}

}  // namespace

TEST(TextsCommands, BuildDumpAndBuildAgain)
{
    test::TempDir dir;
    writeWholeFile(dir.file("es.po"), toBytes(kPo));
    // Both programs must make a good table of the same PO file. The second overwrites es.bin, so
    // the dump further down works on what quill-po2bin wrote.
    for (std::string build : {std::string(QUILL_EXE) + " texts build", std::string(QUILL_PO2BIN)}) {
        SCOPED_TRACE(build);
        auto r = runCommand(build + " " + dir.file("es.po") + " " + dir.file("es.bin"));
        ASSERT_EQ(r.status, 0) << r.out;
        Translate t = loadTable(dir.file("es.bin"));
        EXPECT_EQ(t.get("t_1"), "S\xC3\xAD");
        // An empty msgstr compiles to the msgid, so the table has a text for this id too.
        EXPECT_EQ(t.get("t_2"), "No");
    }
    // The dump goes to standard output, which the shell sends into back.po. Building that again
    // must give es.bin byte for byte, though a table holds just ids and texts and can't tell which
    // of them were untranslated.
    auto dump = runCommand(std::string(QUILL_EXE) + " texts dump " + dir.file("es.bin") + " > " + dir.file("back.po"));
    ASSERT_EQ(dump.status, 0) << dump.out;
    auto again =
        runCommand(std::string(QUILL_EXE) + " texts build " + dir.file("back.po") + " " + dir.file("again.bin"));
    ASSERT_EQ(again.status, 0) << again.out;
    EXPECT_TRUE(readWholeFile(dir.file("es.bin")) == readWholeFile(dir.file("again.bin")));

    // With the source language's table, its texts become the msgids.
    writeWholeFile(
        dir.file("en.po"),
        toBytes("msgctxt \"t_1\"\nmsgid \"x\"\nmsgstr \"Yes!\"\n\nmsgctxt \"t_2\"\nmsgid \"No!\"\nmsgstr \"\"\n"));
    // t_1 has a translation and compiles to "Yes!", its msgid "x" being dropped; t_2 has none and
    // compiles to "No!". These are the msgids expected below, paired by id with the texts of
    // es.bin.
    ASSERT_EQ(runCommand(std::string(QUILL_PO2BIN) + " " + dir.file("en.po") + " " + dir.file("en.bin")).status, 0);
    auto paired = runCommand(std::string(QUILL_EXE) + " texts dump " + dir.file("es.bin") + " --source " +
                             dir.file("en.bin") + " > " + dir.file("paired.po"));
    ASSERT_EQ(paired.status, 0) << paired.out;
    PoTable table = PoTable::readPo(dir.file("paired.po"));
    ASSERT_EQ(table.entries().size(), 2u);
    EXPECT_EQ(table.entries()[0].source, "Yes!");
    EXPECT_EQ(table.entries()[0].translation, "S\xC3\xAD");
    EXPECT_EQ(table.entries()[1].source, "No!");
}

TEST(TextsCommands, Failures)
{
    test::TempDir dir;
    writeWholeFile(dir.file("bad.po"), toBytes("msgid \"no context\"\nmsgstr \"x\"\n"));
    // The length asks for 5 bytes of id and one follows, so the file ends inside its first record.
    writeWholeFile(dir.file("cut.bin"), Bytes{5, 0, 0, 0, 'a'});
    // No table has no texts, and the zeros at the start of a disc image read as records of
    // empty ids: neither is a table.
    writeWholeFile(dir.file("empty.bin"), Bytes{});
    writeWholeFile(dir.file("zeros.bin"), Bytes(64, 0));
    // A new language's PO file taken out of its patch folder: the untranslated entries show the
    // texts of a PO file that is not beside it.
    writeWholeFile(
        dir.file("de.po"),
        toBytes(replaceAll(kPo, "charset=UTF-8\\n\"\n", "charset=UTF-8\\n\"\n\"X-Quill-Untranslated-From: en\\n\"\n")));
    // A command that could not do its work ends with 1, one called with the wrong arguments with
    // 2. The output is compared whole, so each message starts with the program's name and nothing
    // else may be printed.
    struct Case {
        std::string command;
        int status;
        std::string output;
    } cases[] = {
        {std::string(QUILL_PO2BIN) + " " + dir.file("bad.po") + " " + dir.file("bad.bin"), 1,
         "quill-po2bin: " + dir.file("bad.po") +
             ":1: entry without msgctxt: every text needs its id (msgid \"no "
             "context\")\n"},
        {std::string(QUILL_PO2BIN) + " only-one-argument", 2, "usage: quill-po2bin IN.po OUT.bin\n"},
        {std::string(QUILL_EXE) + " texts dump " + dir.file("cut.bin"), 1,
         "quill: '" + dir.file("cut.bin") + "' is cut short (" + kUnexpectedEnd + ")\n"},
        {std::string(QUILL_EXE) + " texts dump " + dir.file("empty.bin"), 1,
         "quill: " + dir.file("empty.bin") + " is empty: a table file holds at least one text\n"},
        {std::string(QUILL_EXE) + " texts dump " + dir.file("zeros.bin"), 1,
         "quill: " + dir.file("zeros.bin") + " is not a table file: a record's id is not a text id\n"},
        {std::string(QUILL_EXE) + " texts build " + dir.file("de.po") + " " + dir.file("de.bin"), 1,
         "quill: " + dir.file("de.po") +
             ": X-Quill-Untranslated-From names 'en', whose texts the untranslated entries show, and there is no " +
             dir.file("en.po") + " beside it: build it inside the patch folder's texts/, or put en.po beside it\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        auto r = runCommand(c.command);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.output);
    }
    // The failed build must leave no file behind that a later step could take for a table.
    EXPECT_FALSE(fileExists(dir.file("bad.bin")));
}
