// The progress line as a terminal receives it: redrawn in place with escape codes where the
// terminal takes them, and with a carriage return and spaces only where it does not (an older
// Windows console, which would show the codes as they are).
#include <gtest/gtest.h>

#include <string>

#include "cli/common.h"

namespace quill::cli {
namespace {

struct Case {
    bool escapes;
    bool holdsEscape;
};

TEST(ProgressLine, EscapeCodesOnlyWhereTheTerminalTakesThem)
{
    for (const Case& c : {Case{true, true}, Case{false, false}}) {
        testing::internal::CaptureStderr();
        {
            ProgressLine line("Writing", true, c.escapes);
            line.setDetail("/PSP_GAME/USRDIR/a rather long name of a file.dat");
            line.update(1, 4);
            line.setDetail("short");
            line.restart("Checking");
            line.update(2, 4);
            line.complete();
        }
        const std::string out = testing::internal::GetCapturedStderr();
        EXPECT_EQ(out.find('\x1b') != std::string::npos, c.holdsEscape) << c.escapes;
        EXPECT_NE(out.find("Checking ["), std::string::npos) << out;
        // Every redraw starts at the line's beginning; only the completed line ends it.
        EXPECT_EQ(out.back(), '\n');
        // A new phase clears the line: with "ESC [K", or by writing spaces over the longer line.
        const std::size_t first = out.find('\r', 1);
        ASSERT_NE(first, std::string::npos) << out;
        const std::size_t drawn = first - 1;  // the first line, after its carriage return
        if (c.escapes)
            EXPECT_NE(out.find("\r\x1b[K"), std::string::npos);
        else
            EXPECT_NE(out.find("\r" + std::string(drawn, ' ') + "\r"), std::string::npos) << out;
    }
}

}  // namespace
}  // namespace quill::cli
