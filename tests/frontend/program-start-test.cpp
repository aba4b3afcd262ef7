// How the desktop programs start and fail: the patch and the catalogues before any window, the
// windows' run, and the "Fatal Error" box with exit status 1 for a failure anywhere in that or
// in an event handler.
#include <gtest/gtest.h>

#include "TestUtil.h"
#include "base/Error.h"
#include "catalogue/Languages.h"
#include "frontend/ProgramStart.h"
#include "translation/EmbeddedArchive.h"
#include "translation/PatchArchive.h"

namespace quill::test {
namespace {

using frontend::FatalError;

TEST(ProgramStart, GuardedHandlers)
{
    EXPECT_FALSE(frontend::guarded([] {}));
    struct Case {
        std::function<void()> handler;
        const char* text;
    } cases[] = {
        {[] { fail("Can't decode 'bg.jpg'"); }, "Can't decode 'bg.jpg'"},
        {[] { throw std::runtime_error("out of handles"); }, "out of handles"},
        {[] { throw 7; }, "Unknown error"},
    };
    for (const Case& c : cases) {
        std::optional<FatalError> f = frontend::guarded(c.handler);
        ASSERT_TRUE(f) << c.text;
        EXPECT_EQ(f->caption, "Fatal Error");
        EXPECT_EQ(f->text, c.text);
        EXPECT_EQ(f->exitStatus, 1);
    }
}

// The windows run only once the patch and the catalogues are there; any failure before or
// while they run is one box and status 1.
TEST(ProgramStart, RunProgram)
{
    TempDir dir;
    const Bytes broken = toBytes("not a zip archive");
    struct Case {
        std::string what;
        std::string patch;
        ByteSpan builtIn;
        std::function<int()> windows;
        int status;
        bool windowsRan;
        std::string fatal;  // empty: no box
    };
    bool ran = false;
    const Case cases[] = {
        {"built-in archive", "", embeddedPatchArchive(), [&] { return ran = true, 0; }, 0, true, ""},
        {"the windows' own status", "", embeddedPatchArchive(), [&] { return ran = true, 4; }, 4, true, ""},
        {"a window that fails", "", embeddedPatchArchive(),
         [&]() -> int {
             ran = true;
             fail("Can't decode 'bg.jpg'");
         },
         1, true, "Can't decode 'bg.jpg'"},
        {"a missing patch", (dir.path() / "none").string(), embeddedPatchArchive(), [&] { return ran = true, 0; }, 1,
         false, ""},
    };
    for (const Case& c : cases) {
        ran = false;
        std::vector<FatalError> boxes;
        const int status =
            frontend::runProgram(c.patch, c.builtIn, c.windows, [&](const FatalError& f) { boxes.push_back(f); });
        EXPECT_EQ(status, c.status) << c.what;
        EXPECT_EQ(ran, c.windowsRan) << c.what;
        if (c.status == 1) {
            ASSERT_EQ(boxes.size(), 1u) << c.what;
            EXPECT_EQ(boxes[0].caption, "Fatal Error") << c.what;
            if (!c.fatal.empty()) {
                EXPECT_EQ(boxes[0].text, c.fatal) << c.what;
            }
            EXPECT_FALSE(boxes[0].text.empty()) << c.what;
        } else {
            EXPECT_TRUE(boxes.empty()) << c.what;
            EXPECT_FALSE(languages().empty()) << c.what;
        }
    }
    // An archive that cannot be read: no window.
    ran = false;
    std::vector<FatalError> boxes;
    EXPECT_EQ(frontend::runProgram(
                  "", broken, [&] { return ran = true, 0; }, [&](const FatalError& f) { boxes.push_back(f); }),
              1);
    EXPECT_FALSE(ran);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Fatal Error");
}

}  // namespace
}  // namespace quill::test
