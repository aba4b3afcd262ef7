// quill expr and quill patch as a user runs them.
#include <gtest/gtest.h>

#include "RunCommand.h"
#include "TestUtil.h"
#include "stream/FileStream.h"

using namespace quill;
using test::runCommand;

namespace {

// The arguments go in unquoted, so each case carries its own shell quotes, as in '2 + 3 * 4'.
std::string quillCommand(const std::string& args)
{
    return std::string(QUILL_EXE) + " " + args;
}

}  // namespace

TEST(CommandLine, ExprPrintsEachValue)
{
    // Each argument prints on its own line, in order. 0xF3E40 + 0xA1 * 2 is 998976 + 322 = 999298.
    // Division by zero prints inf and is not an error, and -7 % 3 takes the sign of the left
    // operand.
    struct Case {
        std::string args;
        int status;
        std::string output;
    } cases[] = {
        {"expr '2 + 3 * 4' '0xF3E40 + 0xA1 * 2' 0.65 '1 / 0' '-7 % 3'", 0, "14\n999298\n0.65\ninf\n-1\n"},
        {"expr '(1'", 1, "quill: ) mismatch\n"},
        {"expr 'x + 1'", 1, "quill: Unknown value 'x'\n"},
        {"expr", 2, ""},
        // An expression may begin with "-", wherever it stands; a "--" is taken and dropped.
        {"expr '-(2 + 3)'", 0, "-5\n"},
        {"expr -1 '-(1)'", 0, "-1\n-1\n"},
        {"expr '-(1)' 2 '-(2)'", 0, "-1\n2\n-2\n"},
        {"expr -- '-(1)' 2", 0, "-1\n2\n"},
        {"expr 1 -- '-(1)'", 0, "1\n-1\n"},
        {"expr -x", 1, "quill: Unknown value 'x'\n"},
        {"expr --", 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        auto r = runCommand(quillCommand(c.args));
        EXPECT_EQ(r.status, c.status);
        // For status 2 only the status is checked, so an empty output in the table does not mean
        // that nothing is printed.
        if (c.status != 2) {
            EXPECT_EQ(r.out, c.output);
        }
    }
    // Help is still help.
    for (const char* help : {"expr --help", "expr -h", "expr 1 --help"}) {
        // A help option wins even after a complete expression, as in "expr 1 --help".
        auto r = runCommand(quillCommand(help));
        EXPECT_EQ(r.status, 0) << help;
        EXPECT_NE(r.out.find("Usage:"), std::string::npos) << help;
    }
}

TEST(CommandLine, PatchFailures)
{
    test::TempDir dir;
    writeWholeFile(dir.file("in.bin"), Bytes(0x40, 0));
    // The first line is a valid record, so the case shows that a later parse error still leaves no
    // output file and that the message counts lines from 1.
    writeWholeFile(dir.file("bad.txt"), toBytes("u4 @ 0 : 1\n#bogus\n"));
    // Address 0x40 is 64, the first byte past the end of the 64-byte input.
    writeWholeFile(dir.file("far.txt"), toBytes("u4 @ 0x40 : 1\n"));
    writeWholeFile(dir.file("split.txt"), toBytes("u4 @ 0 : split_text\n"));
    // Ends in a space so that a case can append its scripts or options directly.
    std::string in = dir.file("in.bin") + " " + dir.file("out.bin") + " ";
    struct Case {
        std::string args;
        int status;
        std::string output;
    } cases[] = {
        {in + dir.file("bad.txt"), 1, "quill: " + dir.file("bad.txt") + ": error at line(2): Unknown #bogus\n"},
        {in + dir.file("far.txt"), 1,
         "quill: Patch at 00000040 (4 bytes at file offset 64) lies outside the executable (64 bytes)\n"},
        {in + dir.file("missing.txt"), 1, ""},
        {in + "--lang xx", 1, "quill: The patch archive has no exe/langs/xx.txt\n"},
        {in + "--lang es " + dir.file("far.txt"), 2, ""},
        {in, 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        auto r = runCommand(quillCommand("patch " + c.args));
        EXPECT_EQ(r.status, c.status);
        // An empty output here means the text is not compared, as for the missing script.
        if (!c.output.empty()) {
            EXPECT_EQ(r.out, c.output);
        }
        // Status 2 covers both misuses, scripts together with --lang and neither of them, and the
        // same hint must appear for both.
        if (c.status == 2) {
            EXPECT_NE(r.out.find("give either the SCRIPTs to apply or --lang"), std::string::npos) << r.out;
        }
        // The cases share one directory, so a file left by one would also fail those after it. The
        // successful run has to come after this loop.
        EXPECT_FALSE(fileExists(dir.file("out.bin")));
    }
    // split_text is 1 before the first script runs.
    auto r = runCommand(quillCommand("patch " + in + dir.file("split.txt")));
    ASSERT_EQ(r.status, 0) << r.out;
    Bytes out = readWholeFile(dir.file("out.bin"));
    EXPECT_EQ(le32(out.data()), 1u);
}
