// The platform layer, and the file handling above it, on the running system: these run on
// Linux and, cross-built, on Windows under Wine, where paths use "\" and files have modes.
#include "platform/Platform.h"

#include <fmt/printf.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include <gtest/gtest.h>

#ifdef __linux__
#include <sched.h>
#endif

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "TestUtil.h"
#include "platform/Diagnostics.h"
#include "sfs/HostFolder.h"
#include "sstring/sstring.h"
#include "stream/FileStream.h"
#include "stream/PendingFile.h"

namespace quill {
namespace {

using test::TempDir;

// Bytes that a text mode would change: CR LF, a lone LF, Ctrl-Z (the end of a DOS text file).
const Bytes kBinary = {'a', '\r', '\n', 'b', '\n', 0x1A, 0, 'c', '\n'};

// A path inside `dir` written with the system's own separator.
std::string nativePath(const TempDir& dir, const std::string& name)
{
    return platform::utf8Of(dir.path()) + char(std::filesystem::path::preferred_separator) + name;
}

std::string text(const Bytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}
Bytes bytes(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

TEST(PlatformFile, ReadsAndWritesBytesUnchangedAtOffsets)
{
    TempDir dir;
    const std::string path = dir.file("data.bin");
    {
        platform::File file(path, platform::File::Mode::ReadWriteNew);
        ASSERT_TRUE(file.isOpen());
        EXPECT_EQ(file.writeAt(kBinary.data(), kBinary.size(), 3), std::int64_t(kBinary.size()));
        EXPECT_EQ(file.size(), 3 + kBinary.size());
        Bytes back(kBinary.size());
        EXPECT_EQ(file.readAt(back.data(), back.size(), 3), std::int64_t(back.size()));
        EXPECT_EQ(back, kBinary);
        EXPECT_EQ(file.readAt(back.data(), back.size(), 100), 0);
        EXPECT_TRUE(file.close());
    }
    Bytes whole = readWholeFile(path);
    ASSERT_EQ(whole.size(), 3 + kBinary.size());
    EXPECT_EQ(Bytes(whole.begin() + 3, whole.end()), kBinary);
}

TEST(PlatformFile, FailuresCarryTheReason)
{
    TempDir dir;
    platform::File missing(dir.file("missing"), platform::File::Mode::Read);
    EXPECT_FALSE(missing.isOpen());
    EXPECT_EQ(errno, ENOENT);
    EXPECT_THROW_MSG(FileStream(dir.file("missing"), FileMode::Read),
                     "Can't open '" + dir.file("missing") + "': " + std::strerror(ENOENT));

    writeWholeFile(dir.file("taken"), kBinary);
    platform::File again(dir.file("taken"), platform::File::Mode::CreateNew);
    EXPECT_FALSE(again.isOpen());
    EXPECT_EQ(errno, EEXIST);
}

TEST(PlatformFile, NonAsciiNamesAreUtf8Throughout)
{
    TempDir dir;
    const std::string name = "d\xC3\xA9j\xC3\xA0 \xE6\x97\xA5\xE6\x9C\xAC.bin";  // "déjà 日本.bin"
    writeWholeFile(dir.file(name), kBinary);
    EXPECT_TRUE(fileExists(dir.file(name)));
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.path() / platform::fsPath(name)));
    auto names = platform::folderNames(platform::utf8Of(dir.path()));
    ASSERT_TRUE(names);
    EXPECT_EQ(*names, std::vector<std::string>{name});
    std::optional<std::string> resolved = platform::resolvedPath(dir.file(name));
    ASSERT_TRUE(resolved);
    EXPECT_TRUE(endsWith(*resolved, "/" + name)) << *resolved;
}

TEST(PlatformFileInfo, KindsSizesAndIdentity)
{
    TempDir dir;
    writeWholeFile(dir.file("a"), kBinary);
    auto file = platform::fileInfo(dir.file("a"));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->kind, platform::FileKind::File);
    EXPECT_EQ(file->size, kBinary.size());
    auto folder = platform::fileInfo(platform::utf8Of(dir.path()));
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->kind, platform::FileKind::Folder);
    // The same file by another spelling of its path is the same file.
    auto again = platform::fileInfo(nativePath(dir, "a"));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->fileId, file->fileId);
    EXPECT_EQ(again->device, file->device);
    EXPECT_FALSE(platform::fileInfo(dir.file("b")));
    EXPECT_EQ(errno, ENOENT);
}

TEST(PlatformPaths, ResolvedPathsUseSlashes)
{
    TempDir dir;
    writeWholeFile(dir.file("a"), kBinary);
    std::optional<std::string> resolved = platform::resolvedPath(nativePath(dir, "a"));
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->find('\\'), std::string::npos) << *resolved;
    EXPECT_TRUE(endsWith(*resolved, "/a")) << *resolved;
    EXPECT_EQ(platform::lastSeparator(nativePath(dir, "a")), nativePath(dir, "a").size() - 2);
}

// An output path in the system's own spelling is split into folder and name: the temporary file
// goes beside the output, and the output replaces an earlier file of its name.
TEST(PlatformOutput, PendingFileWithNativeSeparatorsReplacesAnEarlierOutput)
{
    TempDir dir;
    const std::string output = nativePath(dir, "out.iso");
    writeWholeFile(output, bytes("earlier output"));
    {
        PendingFile file(output);
        EXPECT_EQ(platform::lastSeparator(file.path()), platform::lastSeparator(output));
        file.write(kBinary);
        file.commit();
    }
    EXPECT_EQ(readWholeFile(output), kBinary);
    auto names = platform::folderNames(platform::utf8Of(dir.path()));
    ASSERT_TRUE(names);
    EXPECT_EQ(*names, std::vector<std::string>{"out.iso"});
}

#ifdef _WIN32
// A temporary output is hidden while it is written (its leading dot hides nothing on Windows),
// and the finished output shows once it has its name; a path of more than 260 characters works
// as any other.
TEST(PlatformOutput, TemporaryFilesAreHiddenOnWindows)
{
    TempDir dir;
    std::string folder = platform::utf8Of(dir.path());
    while (folder.size() < 300) {
        folder += "\\a folder with a long name";
        ASSERT_TRUE(platform::makeFolder(folder)) << std::strerror(errno);
    }
    const std::string output = folder + "\\out.iso";
    auto hidden = [](const std::string& path) {
        // The long form takes backslashes only.
        std::wstring name = platform::fsPath(path).wstring();
        std::replace(name.begin(), name.end(), L'/', L'\\');
        const DWORD attributes = ::GetFileAttributesW((L"\\\\?\\" + name).c_str());
        EXPECT_NE(attributes, INVALID_FILE_ATTRIBUTES) << path;
        return (attributes & FILE_ATTRIBUTE_HIDDEN) != 0;
    };
    {
        PendingFile file(output);
        file.write(kBinary);
        EXPECT_TRUE(hidden(file.path())) << file.path();
        file.commit();
    }
    EXPECT_FALSE(hidden(output));
    EXPECT_EQ(platform::fileInfo(output)->size, kBinary.size());
    // Written again over the earlier output: a hidden temporary file made anew works too.
    {
        PendingFile file(output);
        file.write(kBinary);
        file.commit();
    }
    EXPECT_FALSE(hidden(output));
    EXPECT_EQ(platform::folderNames(folder)->size(), 1u);
}
#endif

TEST(PlatformOutput, UncommittedPendingFileLeavesNothing)
{
    TempDir dir;
    writeWholeFile(dir.file("out.iso"), bytes("earlier output"));
    {
        PendingFile file(nativePath(dir, "out.iso"));
        file.write(kBinary);
    }
    EXPECT_EQ(text(readWholeFile(dir.file("out.iso"))), "earlier output");
    EXPECT_EQ(platform::folderNames(platform::utf8Of(dir.path()))->size(), 1u);
}

// The files of a patch folder given with the system's own separators are inside it.
TEST(PlatformFolder, HostFolderEntriesAreInsideTheFolder)
{
    TempDir dir;
    std::filesystem::create_directories(dir.path() / "patch" / "texts");
    writeWholeFile(dir.file("patch/texts/a.bin"), kBinary);
    HostFolderPtr folder = HostFolder::read(nativePath(dir, "patch"));
    FS_EntryPtr texts = folder->find_child("texts");
    ASSERT_TRUE(texts);
    FS_EntryPtr entry = texts->find_child("a.bin");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->size(), kBinary.size());
    EXPECT_EQ(entry->read_all(), kBinary);
}

TEST(PlatformScratchFile, HoldsTextForANamedFileReader)
{
    const std::string content = "msgid \"\xC3\xA9\"\r\nmsgstr \"x\"\n";
    platform::ScratchFile scratch;
    scratch.write(content);
    EXPECT_EQ(scratch.read(), content);
    // The C library opens it by its name, as libgettextpo does.
    std::FILE* f = std::fopen(scratch.path().c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char buffer[64] = {};
    std::size_t got = std::fread(buffer, 1, sizeof buffer, f);
    std::fclose(f);
    EXPECT_EQ(std::string(buffer, got), content);
}

TEST(PlatformTime, CalendarTimesRoundTrip)
{
    struct Case {
        std::int64_t seconds;
        int year, month, day, hour, minute, second;
    };
    for (const Case& c : std::initializer_list<Case>{
             {0, 70, 0, 1, 0, 0, 0},
             {951782400, 100, 1, 29, 0, 0, 0},       // 2000-02-29
             {1781568000, 126, 5, 16, 0, 0, 0},      // 2026-06-16
             {4102444799, 199, 11, 31, 23, 59, 59},  // 2099-12-31 23:59:59
         }) {
        std::tm tm{};
        ASSERT_TRUE(platform::utcTime(c.seconds, tm)) << c.seconds;
        EXPECT_EQ(tm.tm_year, c.year);
        EXPECT_EQ(tm.tm_mon, c.month);
        EXPECT_EQ(tm.tm_mday, c.day);
        EXPECT_EQ(tm.tm_hour, c.hour);
        EXPECT_EQ(tm.tm_min, c.minute);
        EXPECT_EQ(tm.tm_sec, c.second);
        EXPECT_EQ(platform::secondsOfUtc(tm), c.seconds);
    }
}

TEST(Platform, CanCreateFilesInLeavesNothingBehind)
{
    TempDir dir;
    const std::string folder = platform::utf8Of(dir.path());
    EXPECT_TRUE(platform::canCreateFilesIn(folder));
    EXPECT_TRUE(platform::folderNames(folder)->empty());
    EXPECT_FALSE(platform::canCreateFilesIn(dir.file("missing")));
}

TEST(Platform, EnvironmentVariables)
{
    EXPECT_FALSE(platform::environmentVariable("QUILL_TEST_SURELY_UNSET_7F3A").has_value());
    const std::optional<std::string> path = platform::environmentVariable("PATH");
    ASSERT_TRUE(path.has_value());
    EXPECT_FALSE(path->empty());
}

// Without a sink the lines go to standard output, each with its line feed.
TEST(Diagnostics, StandardOutputByDefault)
{
    testing::internal::CaptureStdout();
    diagnostic("data (EBOOT.BIN) : 2048");
    diagnostic("");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "data (EBOOT.BIN) : 2048\n\n");
}

// A sink takes every line, from any thread, whole; putting the previous sink back restores
// standard output.
TEST(Diagnostics, SinkTakesTheLinesOfEveryThread)
{
    std::mutex mutex;
    std::vector<std::string> lines;
    DiagnosticSink previous = setDiagnosticSink([&](const std::string& line) {
        std::lock_guard lock(mutex);
        lines.push_back(line);
    });
    EXPECT_FALSE(previous);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 100; ++i) diagnostic(fmt::sprintf("PATCH(%08X) : %f", t * 1000 + i, 0.65));
        });
    for (std::thread& thread : threads) thread.join();
    setDiagnosticSink(std::move(previous));

    ASSERT_EQ(lines.size(), 400u);
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines.front(), "PATCH(00000000) : 0.650000");
    EXPECT_EQ(lines.back(), fmt::sprintf("PATCH(%08X) : 0.650000", 3099));
    testing::internal::CaptureStdout();
    diagnostic("start");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "start\n");
}

#ifndef _WIN32
// While a job watches for them, SIGTERM and SIGHUP are recorded as Ctrl-C is, and the job ends
// on its own (the console's translate cancels its build). Ending the process at once is what
// happens without a watch; the console program's tests show that.
TEST(PlatformInterrupt, TermAndHupAreRecordedWhileWatched)
{
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        const platform::InterruptWatch watch;
        EXPECT_FALSE(watch.interrupted());
        ASSERT_EQ(::raise(signal), 0);
        // The signal is handed to a thread of its own, which records it.
        for (int i = 0; i < 500 && !watch.interrupted(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_TRUE(watch.interrupted()) << signal;
    }
}
#endif

// A temporary file that is recorded is removed, or renamed and then forgotten.
TEST(PlatformOutput, TemporaryFilesAreRecordedUntilRenamedOrRemoved)
{
    TempDir dir;
    {
        platform::File file = platform::createTemporaryFile(dir.file(".a.tmp"));
        ASSERT_TRUE(file.isOpen());
    }
    EXPECT_FALSE(platform::createTemporaryFile(dir.file(".a.tmp")).isOpen());
    EXPECT_EQ(errno, EEXIST);
    ASSERT_TRUE(platform::commitTemporaryFile(dir.file(".a.tmp"), dir.file("a")));
    EXPECT_TRUE(fileExists(dir.file("a")));
    ASSERT_TRUE(platform::createTemporaryFile(dir.file(".b.tmp")).isOpen());
    EXPECT_TRUE(platform::removeTemporaryFile(dir.file(".b.tmp")));
    EXPECT_FALSE(fileExists(dir.file(".b.tmp")));
}

// The names of PendingFile's temporary files, which a later run takes for leftovers.
TEST(PlatformOutput, TemporaryNames)
{
    EXPECT_TRUE(PendingFile::isTemporaryName(".game.iso.0123456789ab", "game.iso"));
    for (const char* other :
         {".game.iso.0123456789AB", ".game.iso.0123456789a", ".game.iso.0123456789abc", "game.iso.0123456789ab",
          ".game.isx.0123456789ab", ".game.iso-0123456789ab", ".game.iso.0123456789ag"})
        EXPECT_FALSE(PendingFile::isTemporaryName(other, "game.iso")) << other;
}

// The cgroup v2 "cpu.max" texts: a quota and its period, the quota rounded up to whole
// processors; "max" and anything the kernel does not write set none.
TEST(PlatformProcessors, QuotaTextsAsTheKernelWritesThem)
{
    struct Case {
        const char* text;
        std::optional<unsigned> processors;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"max 100000\n", std::nullopt},
             {"200000 100000\n", 2},
             {"150000 100000", 2},
             {"50000 100000\n", 1},
             {"100000 100000", 1},
             {"1 1000000", 1},
             {"6400000 100000", 64},
             {"", std::nullopt},
             {"\n", std::nullopt},
             {"100000", std::nullopt},
             {"0 100000", std::nullopt},
             {"100000 0", std::nullopt},
             {"-100000 100000", std::nullopt},
             {"100000 100000 5", std::nullopt},
             {"1e5 100000", std::nullopt},
             {"9999999999999999999999 100000", std::nullopt},
         }) {
        EXPECT_EQ(platform::processorsOfQuota(c.text), c.processors) << c.text;
    }
}

// The count follows the processors the process may run on: never more than the machine has,
// and on Linux exactly as many as an affinity mask allows (the quota aside).
TEST(PlatformProcessors, TheAffinityMaskBoundsTheCount)
{
    const unsigned all = platform::usableProcessors();
    EXPECT_GE(all, 1u);
    if (std::thread::hardware_concurrency() > 0) {
        EXPECT_LE(all, std::thread::hardware_concurrency());
    }
#ifdef __linux__
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    std::vector<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &allowed)) cpus.push_back(cpu);
    for (std::size_t pinned = 1; pinned <= std::min<std::size_t>(cpus.size(), 3); ++pinned) {
        // On a thread of its own, so that the test's thread keeps its mask.
        unsigned seen = 0;
        std::thread([&] {
            cpu_set_t set;
            CPU_ZERO(&set);
            for (std::size_t i = 0; i < pinned; ++i) CPU_SET(cpus[i], &set);
            if (sched_setaffinity(0, sizeof set, &set) == 0) seen = platform::usableProcessors();
        }).join();
        EXPECT_EQ(seen, std::min<unsigned>(unsigned(pinned), all)) << pinned;
    }
#endif
}

}  // namespace
}  // namespace quill
