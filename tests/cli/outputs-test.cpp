// Every command that writes a file, run as a user runs it into trouble: a damaged input, a full
// disk (a file-size limit, which quill turns into a failed write), a signal that ends it, the
// leftovers of a crash, and standard output that cannot be written. Whatever happens, a file
// that was there before keeps its bytes and no temporary file stays behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <utime.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "RunCommand.h"
#include "TestUtil.h"
#include "platform/Platform.h"
#include "stream/FileStream.h"

namespace quill {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

const std::string kEarlier = "an earlier output\n";

// Runs a shell script in `dir`; the program is $Q.
test::SplitResult runIn(const TempDir& dir, const std::string& script)
{
    return test::runSplit("cd '" + platform::utf8Of(dir.path()) + "' || exit 99; Q='" + QUILL_EXE + "'; { " + script +
                          "; }");
}

// The names in `folder` (and its subfolders) that begin with ".": the temporary files.
std::vector<std::string> hiddenFiles(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.path().filename().string().front() == '.') names.push_back(entry.path().string());
    return names;
}

std::string textOf(const std::string& path)
{
    const Bytes data = readWholeFile(path);
    return std::string(data.begin(), data.end());
}

// The inputs of the cases: a plain image that compresses well, its CSO, the CSO with a run of
// its compressed bytes overwritten, an image that is none, and other damaged files.
void makeInputs(const TempDir& dir)
{
    std::string lines;
    for (int i = 0; lines.size() < (2u << 20); ++i) lines += std::to_string(i) + "\n";
    lines.resize(2u << 20);
    writeWholeFile(dir.file("plain.iso"), toBytes(lines));
    ASSERT_EQ(runIn(dir, "$Q cso compress plain.iso good.cso").status, 0);
    Bytes damaged = readWholeFile(dir.file("good.cso"));
    ASSERT_GT(damaged.size(), 203000u);
    std::fill(damaged.begin() + 200000, damaged.begin() + 203000, 0);
    writeWholeFile(dir.file("damaged.cso"), damaged);
    writeWholeFile(dir.file("none.iso"), Bytes(65536, 'x'));
    writeWholeFile(dir.file("bad.po"), toBytes("msgid \"a\n"));
    writeWholeFile(dir.file("bad.txt"), toBytes("JUMP nowhere\n"));
    writeWholeFile(dir.file("bad.png"), toBytes("\x89PNG\r\n\x1a\nxxxx"));
    writeWholeFile(dir.file("exe.bin"), Bytes(1 << 20, 0));
    writeWholeFile(dir.file("empty.txt"), {});
    ASSERT_EQ(runIn(dir, "genisoimage -quiet -o tree.iso '" QUILL_SOURCE_DIR "/patch'").status, 0);
    writeWholeFile(dir.file("bad.zip"), toBytes("PK\x03\x04 cut short"));
    fs::copy(fs::path(QUILL_SOURCE_DIR) / "patch", dir.path() / "folder", fs::copy_options::recursive);
}

struct WritingCase {
    const char* command;  // run in the folder of the inputs; writes OUT
    const char* out;
    int limit = 24;  // the file-size limit of the full-disk cases, in blocks of 512 bytes
};

// Each writing command on an input that fails half way or at once: the earlier OUT is kept.
TEST(Outputs, DamagedInputKeepsTheEarlierFile)
{
    TempDir dir;
    makeInputs(dir);
    const WritingCase cases[] = {
        {"iso rebuild none.iso OUT", "OUT"},
        {"iso rebuild damaged.cso OUT", "OUT"},
        {"cso compress damaged.cso OUT", "OUT"},
        {"cso decompress damaged.cso OUT", "OUT"},
        {"texts build bad.po OUT", "OUT"},
        {"asm bad.txt OUT", "OUT"},
        {"img convert bad.png OUT.png", "OUT.png"},
        {"patch exe.bin OUT --lang en", "OUT"},
        {"patch exe.bin OUT bad.txt", "OUT"},
        {"translate damaged.cso --quiet --cso", "quill_trans.iso"},
        {"translate none.iso --quiet", "quill_trans.iso"},
    };
    for (const WritingCase& c : cases) {
        writeWholeFile(dir.file(c.out), toBytes(kEarlier));
        const test::SplitResult r = runIn(dir, std::string("$Q ") + c.command);
        EXPECT_NE(r.status, 0) << c.command;
        EXPECT_NE(r.err, "") << c.command;
        EXPECT_TRUE(textOf(dir.file(c.out)) == kEarlier) << c.command;
        EXPECT_EQ(hiddenFiles(dir.path()), std::vector<std::string>()) << c.command;
    }
}

// A write that fails half way (the file-size limit, in blocks of 512 bytes, stands for a full
// disk): the earlier OUT is kept, and the message names OUT, not the temporary file.
TEST(Outputs, FullDiskKeepsTheEarlierFile)
{
    TempDir dir;
    makeInputs(dir);
    const WritingCase cases[] = {
        {"iso rebuild tree.iso OUT", "OUT"},
        {"cso compress plain.iso OUT", "OUT"},
        {"cso decompress good.cso OUT", "OUT"},
        {"patch exe.bin OUT empty.txt", "OUT"},
        {"texts build folder/texts/en.po OUT", "OUT", 8},
        // The tables are compiled in memory first, and those count against the limit too.
        {"pack folder OUT", "OUT", 40},
    };
    for (const WritingCase& c : cases) {
        writeWholeFile(dir.file(c.out), toBytes(kEarlier));
        const test::SplitResult r = runIn(dir, "ulimit -f " + std::to_string(c.limit) + " && $Q " + c.command);
        EXPECT_EQ(r.status, 1) << c.command;
        EXPECT_NE(r.err.find("'" + std::string(c.out) + "': File too large"), std::string::npos)
            << c.command << ": " << r.err;
        EXPECT_TRUE(textOf(dir.file(c.out)) == kEarlier) << c.command;
        EXPECT_EQ(hiddenFiles(dir.path()), std::vector<std::string>()) << c.command;
    }
}

// A language whose files could not all be made, because the disk is full or because its images
// folder cannot be made, leaves none of them, and the next try works.
TEST(Outputs, FailedNewLanguageLeavesNothing)
{
    TempDir dir;
    makeInputs(dir);
    const fs::path folder = dir.path() / "folder";
    const std::string command = "$Q new-language fr --name Fr --id 2 --patch folder";
    auto expectNothingMade = [&](const std::string& why) {
        for (const char* made : {"locale/fr.txt", "texts/fr.po", "exe/langs/fr.txt", "images/fr"})
            EXPECT_FALSE(fs::exists(folder / made)) << why << ": " << made;
        EXPECT_EQ(hiddenFiles(folder), std::vector<std::string>()) << why;
    };
    test::SplitResult r = runIn(dir, "ulimit -f 2 && " + command);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "quill: Can't write 'folder/locale/fr.txt': File too large\n");
    expectNothingMade("full disk");

    fs::rename(folder / "images", dir.path() / "images");
    writeWholeFile((folder / "images").string(), toBytes("a file where the folder belongs"));
    r = runIn(dir, command);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "quill: Can't make the folder 'folder/images/fr/': Not a directory\n");
    expectNothingMade("no images folder");

    fs::remove(folder / "images");
    fs::rename(dir.path() / "images", folder / "images");
    r = runIn(dir, command);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(folder / "texts/fr.po"));
    EXPECT_TRUE(fs::is_directory(folder / "images/fr"));
}

// SIGTERM (a system shutting down, a script's timeout) and SIGHUP (the terminal closed) end a
// command as the signal would, but only after its temporary file is gone; the earlier OUT is
// kept. The signal comes once the temporary file is there.
TEST(Outputs, SignalsRemoveTemporaryFiles)
{
    TempDir dir;
    // Enough data that compressing it, on one thread, takes a while.
    std::string lines;
    for (std::uint64_t i = 0; lines.size() < (48u << 20); ++i) lines += std::to_string(i * 7919) + "\n";
    lines.resize(48u << 20);
    writeWholeFile(dir.file("big.iso"), toBytes(lines));
    for (const char* signal : {"TERM", "HUP"}) {
        writeWholeFile(dir.file("OUT"), toBytes(kEarlier));
        const test::SplitResult r = runIn(
            dir, std::string("$Q cso compress big.iso OUT --threads 1 & pid=$!; n=0; "
                             "while ! ls -a | grep -q '^\\.OUT\\.' && [ $n -lt 500 ]; do sleep 0.01; n=$((n+1)); done; "
                             "kill -") +
                     signal + " $pid; wait $pid; echo $?");
        const int expected = 128 + (std::string(signal) == "TERM" ? SIGTERM : SIGHUP);
        EXPECT_EQ(r.out, std::to_string(expected) + "\n") << signal << ": " << r.err;
        EXPECT_TRUE(textOf(dir.file("OUT")) == kEarlier) << signal;
        EXPECT_EQ(hiddenFiles(dir.path()), std::vector<std::string>()) << signal;
    }
}

// translate watches for the signals and cancels its build, which removes its temporary files
// itself and ends with the status of an interrupted translation. The sample translates quickly:
// when it was done before the signal came, there is nothing to see.
TEST(Outputs, SignalsCancelATranslation)
{
    TempDir dir;
    ASSERT_EQ(runIn(dir, std::string("'") + QUILL_SAMPLE_DISC_EXE + "' sample.iso").status, 0);
    const fs::path out = dir.path() / "out";
    fs::create_directories(out);
    for (int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        writeWholeFile((out / "quill_trans.iso").string(), toBytes(kEarlier));
        // Started here rather than from a shell, so that the signal follows the temporary file
        // within microseconds: the sample translates in a fraction of a second.
        std::string args[] = {QUILL_EXE,      "translate", dir.file("sample.iso"), "--cso", "--quiet",
                              "--output-dir", out.string()};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, dir.file("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = 0;
        ASSERT_EQ(::posix_spawn(&pid, QUILL_EXE, &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (hiddenFiles(out).empty() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
        ::kill(pid, signal);
        int raw = 0;
        ASSERT_EQ(::waitpid(pid, &raw, 0), pid);
        ASSERT_TRUE(WIFEXITED(raw));
        if (WEXITSTATUS(raw) == 0) GTEST_SKIP() << "the translation was done before the signal";
        EXPECT_EQ(WEXITSTATUS(raw), 130);
        EXPECT_EQ(textOf(dir.file("err")), "quill: Translation cancelled\n");
        EXPECT_TRUE(textOf((out / "quill_trans.iso").string()) == kEarlier);
        EXPECT_FALSE(fs::exists(out / "quill_trans.cso"));
        EXPECT_EQ(hiddenFiles(out), std::vector<std::string>());
    }
}

// The temporary files that a run which never finished left beside an output are removed by the
// next run that writes it; files of other names, and ones newer than the run, are not.
TEST(Outputs, LeftoversOfACrashAreRemoved)
{
    TempDir dir;
    makeInputs(dir);
    const std::vector<std::string> stale = {".OUT.0123456789ab", ".OUT.ffffffffffff"};
    const std::vector<std::string> kept = {".OUT.0123456789AB", ".OUT.012345", ".OUTX.0123456789ab",
                                           ".OTHER.0123456789ab", ".OUT.fresh0000000"};
    for (const std::string& name : stale) writeWholeFile(dir.file(name), toBytes("left"));
    for (const std::string& name : kept) writeWholeFile(dir.file(name), toBytes("left"));
    writeWholeFile(dir.file(".OUT.aaaaaaaaaaaa"), toBytes("another run's, younger than this one"));
    // A day old, but the ".OUT.aaaaaaaaaaaa" of a run that started after this one.
    for (const std::string& name : stale) {
        utimbuf old{std::time(nullptr) - 86400, std::time(nullptr) - 86400};
        ASSERT_EQ(::utime(dir.file(name).c_str(), &old), 0);
    }
    for (const std::string& name : kept) {
        utimbuf old{std::time(nullptr) - 86400, std::time(nullptr) - 86400};
        ASSERT_EQ(::utime(dir.file(name).c_str(), &old), 0);
    }
    utimbuf later{std::time(nullptr) + 3600, std::time(nullptr) + 3600};
    ASSERT_EQ(::utime(dir.file(".OUT.aaaaaaaaaaaa").c_str(), &later), 0);

    const test::SplitResult r = runIn(dir, "$Q cso decompress good.cso OUT");
    ASSERT_EQ(r.status, 0) << r.err;
    for (const std::string& name : stale) EXPECT_FALSE(fs::exists(dir.file(name))) << name;
    for (const std::string& name : kept) EXPECT_TRUE(fs::exists(dir.file(name))) << name;
    EXPECT_TRUE(fs::exists(dir.file(".OUT.aaaaaaaaaaaa")));
}

// Standard output on a full device: the command fails with the system's reason.
TEST(Outputs, StandardOutputThatFailsIsAFailure)
{
    TempDir dir;
    makeInputs(dir);
    ASSERT_EQ(runIn(dir, "$Q asm folder/script/s_0002nag0.dat.txt s.dat").status, 0);
    ASSERT_EQ(runIn(dir, "$Q texts build folder/texts/en.po en.bin").status, 0);
    fs::copy(fs::path(QUILL_SOURCE_DIR) / "tests/data/btd/sample.btd", dir.path() / "sample.btd");
    writeWholeFile(dir.file("pic.tga"), Bytes{0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 24, 0, 1, 2, 3});
    for (const char* command :
         {"disasm s.dat", "btd dump sample.btd", "iso ls tree.iso", "zip ls", "languages", "check", "img info pic.tga",
          "expr 1+2", "texts dump en.bin", "zip cat bg.jpg", "iso cat tree.iso '/BG.JPG;1'"}) {
        const test::SplitResult r = runIn(dir, std::string("{ $Q ") + command + " >/dev/full; }");
        EXPECT_EQ(r.status, 1) << command << ": " << r.err;
        EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << command << ": " << r.err;
    }
}

}  // namespace
}  // namespace quill
