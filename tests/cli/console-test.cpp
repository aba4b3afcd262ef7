// The console program started as a player or a script starts it, with an argument vector and no
// shell: the same on Linux and, cross-built, on Windows under Wine. Bytes written to standard
// output, absolute paths, and an image dropped onto the program.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include "RunProgram.h"
#include "TestUtil.h"
#include "platform/Platform.h"
#include "stream/FileStream.h"

namespace quill {
namespace {

using test::runProgram;
using test::TempDir;

std::string bytesOf(const std::string& path)
{
    Bytes data = readWholeFile(path);
    return std::string(data.begin(), data.end());
}

// An absolute path written with "/" only, as scripts and Wine's own programs pass them: on
// Windows without its drive (the root of the current drive).
std::string slashPath(const std::string& path)
{
    std::string p = path;
    for (char& c : p)
        if (c == '\\') c = '/';
    if (p.size() > 2 && p[1] == ':') p = p.substr(2);
    return p;
}

// A picture that the archive stores as it is; a text mode would change its LF bytes.
TEST(Console, ZipCatWritesTheExactBytes)
{
    const std::string expected = bytesOf(std::string(QUILL_SOURCE_DIR) + "/patch/bg.jpg");
    ASSERT_NE(expected.find('\n'), std::string::npos);
    auto r = runProgram({QUILL_EXE, "zip", "cat", "bg.jpg"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out == expected) << "got " << r.out.size() << " bytes, expected " << expected.size();
}

// A positional argument that begins with "/" is a path, not an option written Windows' way.
TEST(Console, AbsolutePathsWithSlashesArePositionals)
{
    const std::string archive = slashPath(std::string(QUILL_BINARY_DIR) + "/patch/patch.zip");
    auto r = runProgram({QUILL_EXE, "zip", "cat", archive, "bg.jpg"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out == bytesOf(std::string(QUILL_SOURCE_DIR) + "/patch/bg.jpg"));
}

// One argument naming a file is a disc image dropped onto the program: it is translated into
// its own folder (this one is not the game, so the translation fails and leaves nothing there),
// and nothing waits for Enter unless the console is the program's own.
TEST(Console, DroppedImageIsTranslatedBesideIt)
{
    TempDir dir;
    const std::string image = dir.file("n\xC3\xA4me.iso");
    writeWholeFile(image, Bytes(64 * 1024, 0));
    auto r = runProgram({QUILL_EXE, image}, "\n");
    // The translation ran and failed on the image (1 or 3), no usage error (2).
    EXPECT_TRUE(r.status == 1 || r.status == 3) << r.status << ": " << r.err;
    EXPECT_NE(r.err.find("quill: "), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Press Enter"), std::string::npos) << r.err;
    auto names = platform::folderNames(platform::utf8Of(dir.path()));
    ASSERT_TRUE(names);
    EXPECT_EQ(names->size(), 1u);
}

// Started from Explorer with no image (nothing, a folder, two files), the program says what to do
// and waits for Enter before its console closes; in a console that outlives it, the usual usage
// error. (Consoles of their own are Windows'.)
TEST(Console, StartedWithoutAnImageSaysWhatToDo)
{
    TempDir dir;
    const std::string a = dir.file("a.iso"), b = dir.file("b.iso");
    writeWholeFile(a, Bytes(16, 0));
    writeWholeFile(b, Bytes(16, 0));
    const std::vector<std::vector<std::string>> starts{
        {QUILL_EXE}, {QUILL_EXE, platform::utf8Of(dir.path())}, {QUILL_EXE, a, b}};
    for (const auto& argv : starts) {
#ifdef _WIN32
        auto own = runProgram(argv, "\n", true);
        EXPECT_EQ(own.status, 2) << argv.size() << ": " << own.err;
        EXPECT_NE(own.out.find("drag the image file onto quill.exe in Explorer"), std::string::npos) << own.out;
        EXPECT_NE(own.err.find("Press Enter to close this window."), std::string::npos) << own.err;
#endif
        auto shared = runProgram(argv, "\n");
        EXPECT_EQ(shared.status, 2) << shared.err;
        EXPECT_EQ(shared.out.find("drag the image"), std::string::npos) << shared.out;
        EXPECT_EQ(shared.err.find("Press Enter"), std::string::npos) << shared.err;
    }
}

#ifdef _WIN32
// The guidance waits for Enter: the program is still there with its standard input open, and
// ends once a line comes.
TEST(Console, GuidanceWaitsForALine)
{
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    ASSERT_TRUE(::CreatePipe(&readEnd, &writeEnd, &inherit, 0));
    ::SetHandleInformation(writeEnd, HANDLE_FLAG_INHERIT, 0);
    TempDir dir;
    HANDLE out = ::CreateFileW(platform::wide(dir.file("out")).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                               CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = readEnd;
    startup.hStdOutput = out;
    startup.hStdError = out;
    std::wstring line = test::detail::quoted(platform::wide(QUILL_EXE));
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NEW_CONSOLE, nullptr, nullptr,
                                 &startup, &process));
    ::CloseHandle(readEnd);
    ::CloseHandle(out);
    EXPECT_EQ(::WaitForSingleObject(process.hProcess, 1500), DWORD(WAIT_TIMEOUT));
    DWORD written = 0;
    ::WriteFile(writeEnd, "\n", 1, &written, nullptr);
    EXPECT_EQ(::WaitForSingleObject(process.hProcess, 30000), DWORD(WAIT_OBJECT_0));
    DWORD code = 0;
    ::GetExitCodeProcess(process.hProcess, &code);
    EXPECT_EQ(code, 2u);
    ::CloseHandle(writeEnd);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    const std::string text = bytesOf(dir.file("out"));
    EXPECT_NE(text.find("drag the image file onto quill.exe"), std::string::npos) << text;
    EXPECT_NE(text.find("Press Enter to close this window."), std::string::npos) << text;
}
#endif

#ifndef _WIN32
// An image in a folder that takes no new files (a disc, a read-only share; here /proc/PID/fd,
// which refuses them even to the superuser): the translation goes to the program's folder, and
// the program says so before it starts. (This image is not the game: nothing is written.)
TEST(Console, DroppedImageInAFolderThatTakesNoFilesGoesBesideTheProgram)
{
    TempDir dir;
    const std::string image = dir.file("game.iso");
    writeWholeFile(image, Bytes(64 * 1024, 0));
    const int fd = ::open(image.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    const std::string link = "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(fd);
    auto r = runProgram({QUILL_EXE, link}, "\n");
    ::close(fd);
    EXPECT_TRUE(r.status == 1 || r.status == 3) << r.status << ": " << r.err;
    const std::string programFolder = std::filesystem::path(QUILL_EXE).parent_path().string();
    EXPECT_NE(r.out.find("The folder of the image cannot be written to: the translation goes to " + programFolder),
              std::string::npos)
        << r.out;
}
#endif

TEST(Console, OneArgumentThatIsNoFileIsAUsageError)
{
    TempDir dir;
    auto r = runProgram({QUILL_EXE, dir.file("missing.iso")});
    EXPECT_EQ(r.status, 2) << r.err;
}

}  // namespace
}  // namespace quill
