// What quill needs of the operating system, in one place: files opened binary and read and
// written at explicit offsets, file facts, folder listings, replacing one file by another, the
// program's own path, a private scratch file, the temporary files of unfinished outputs, calendar
// time, the console (its width, Ctrl-C and the other requests to end the process, standard
// output that takes bytes as they are), the environment, the user's language and the processors
// the process may use.
//
// Paths are UTF-8 strings with "/" or the platform's own separator; a platform that wants them
// in another form converts them here and nowhere else. Calls that can fail say so in their
// result and leave the reason in errno, so that callers word their messages the same way on
// every platform (std::strerror(errno)).
//
// One implementation file per platform: PlatformPosix.cpp and PlatformWindows.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quill::platform {

// A host file, always in binary mode; several threads may read it at once.
class File {
public:
    enum class Mode {
        Read,          // existing file, read only
        WriteNew,      // created or truncated, write only
        ReadWriteNew,  // created or truncated, read and write
        ReadWrite,     // existing file, read and write
        CreateNew,     // created, write only; fails with EEXIST when the name is taken
    };

    File() = default;
    // Opens the file; isOpen() tells whether that worked (errno the reason when not). A new
    // file gets the permissions that the user's settings give new files.
    File(const std::string& path, Mode mode);
    ~File();
    // Takes over a descriptor (a HANDLE on Windows) that the system gave.
    static File adopt(std::intptr_t handle);
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    bool isOpen() const { return handle_ != kClosed; }
    // Bytes read at the offset (0 at the end of the file), or -1.
    std::int64_t readAt(void* to, std::size_t count, std::uint64_t at);
    // Bytes written at the offset (at least one when count is not 0), or -1.
    std::int64_t writeAt(const void* from, std::size_t count, std::uint64_t at);
    std::optional<std::uint64_t> size();
    // Asks the system to start writing the bytes written to that range out to the disk now,
    // without waiting for them to get there (though the request may wait for room in the
    // disk's queue); nothing where the system has no such request (kStartsWriteBack false).
    void startWriteBack(std::uint64_t at, std::uint64_t count);
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
    static constexpr bool kStartsWriteBack = true;
#else
    static constexpr bool kStartsWriteBack = false;
#endif
    // false when the system reported a failure on closing (a write that did not make it).
    bool close();

private:
    static constexpr std::intptr_t kClosed = -1;
    std::intptr_t handle_ = kClosed;
};

enum class FileKind { File, Folder, Link, Other };

struct FileInfo {
    FileKind kind = FileKind::Other;
    std::uint64_t size = 0;
    // Nanoseconds since 1970 (UTC).
    std::int64_t modifiedNs = 0;
    // Which file this is: the same pair for two names of one file, as long as it exists.
    std::uint64_t device = 0;
    std::uint64_t fileId = 0;
};

// A std::filesystem path of a UTF-8 path, and back. Built from a plain string, a path would take
// its bytes in the system's code page on Windows (libstdc++ widens each byte on its own).
inline std::filesystem::path fsPath(const std::string& utf8)
{
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}
inline std::string utf8Of(const std::filesystem::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}
// The current directory, as UTF-8.
inline std::string currentDirectory()
{
    return utf8Of(std::filesystem::current_path());
}

// The facts of a file; a link is described itself unless followLinks.
std::optional<FileInfo> fileInfo(const std::string& path, bool followLinks = true);
// The names in a folder, without "." and "..", in no particular order.
std::optional<std::vector<std::string>> folderNames(const std::string& path);
// The absolute path with every link, "." and ".." resolved, with "/" between its parts.
std::optional<std::string> resolvedPath(const std::string& path);
// The last separator of a path ("/" or the platform's own), or npos.
std::size_t lastSeparator(const std::string& path);
bool removeFile(const std::string& path);
// Makes the folder `path` (its parent must exist); true when it was made or was there already,
// otherwise errno tells why.
bool makeFolder(const std::string& path);
// Whether a new file can be made in the folder. Trying it is the only test that holds for every
// reason it may fail: permissions, a read-only file system or share, a file system that takes no
// files at all (a question about permissions would say yes to the superuser in all of these).
bool canCreateFilesIn(const std::string& directory);
// Renames `from` to `to`, replacing a file that has the name `to`.
bool replaceFile(const std::string& from, const std::string& to);
// The path of the running program's file; empty when the system cannot tell.
std::string executablePath();
// Whether a new file can be made in `directory`. Trying it is the only test that holds for every
// reason it may fail: permissions, a read-only file system, or a file system that takes no files
// at all; a permission check would say yes to the superuser in all of these.
bool canCreateFilesIn(const std::string& directory);

// A file that only this process uses, for libraries that read and write named files only.
// Gone when the object is.
class ScratchFile {
public:
    ScratchFile();  // fails with "Cannot create a memory file: <reason>"
    ~ScratchFile();
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    // A name that the C library's fopen takes.
    const std::string& path() const { return path_; }
    void write(std::string_view text);
    std::string read();

private:
    std::string path_;
    File file_;
};

// Broken-down calendar time of seconds since 1970; false when the system cannot express it.
bool utcTime(std::int64_t seconds, std::tm& out);
bool localTime(std::int64_t seconds, std::tm& out);
// Seconds since 1970 of a broken-down UTC time (fields out of range carried over).
std::int64_t secondsOfUtc(std::tm time);

// Done once at the start of every program, before any other thread: writing past a file-size
// limit fails like a full disk instead of ending the process on the spot (and leaving a build's
// temporary files behind), and a request to end the process cleans up first (see
// takeEndRequest).
void setUpProgram();
// Done once at the start of a console program instead: setUpProgram(), and standard output takes
// bytes unchanged and the console shows UTF-8.
void setUpConsoleProgram();
bool stderrIsTerminal();
bool stdoutIsTerminal();
// Whether the console on standard error takes escape codes (an older Windows console does not).
bool terminalTakesEscapes();
// A path as the system writes it, for messages: with "\\" between its parts on Windows.
std::string displayPath(const std::string& path);
// Columns of the console on standard error; 0 when unknown.
std::size_t terminalColumns();
// Whether the console this process writes to belongs to it alone: it was opened for it (the
// program was started from the file manager), and closes as soon as the program ends.
bool consoleIsOwnOnly();

// Files that this process writes under temporary names (PendingFile's). Each is created and
// recorded in one step, so that a request to end the process at once (see InterruptWatch) finds
// and removes every one of them, whichever thread made it and whatever the thread is doing.
// Creates `path` as CreateNew does and records it.
File createTemporaryFile(const std::string& path);
// Renames a recorded file to `to` (as replaceFile does) and forgets it.
bool commitTemporaryFile(const std::string& path, const std::string& to);
// Removes a recorded file and forgets it.
bool removeTemporaryFile(const std::string& path);
// When this process started, in nanoseconds since 1970 (UTC): a temporary file older than this
// cannot be one of its own.
std::int64_t processStartNs();

// Ctrl-C, SIGTERM and SIGHUP (a closed terminal) on POSIX systems, Ctrl-C, Ctrl-Break and the
// console's close event on Windows ask a console program to end. While an InterruptWatch lives,
// the first request is recorded and the job ends on its own, as it does on a failure, with its
// outputs cleaned up. With no watch, or when the request comes again, the temporary files are
// removed and the process ends at once, as the request would have ended it. Each platform's
// handler calls takeEndRequest() on a thread where it may lock, and when it returns false,
// ends the process.
bool takeEndRequest();
// Installs that handler, once: setUpConsoleProgram() does, a program with windows calls it
// before it starts any thread.
void handleEndRequests();

// While one lives, a request to end the process (see above) is recorded instead, and
// `onInterrupt`, when given, is called on the handler's thread at once (a build's cancel), so
// that the job need not wait for its next look at interrupted().
class InterruptWatch {
public:
    explicit InterruptWatch(std::function<void()> onInterrupt = {});
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;
    bool interrupted() const;
};

// While one lives, standard output goes nowhere.
class SilencedStdout {
public:
    SilencedStdout();  // fails with "Can't silence standard output"
    ~SilencedStdout();
    SilencedStdout(const SilencedStdout&) = delete;
    SilencedStdout& operator=(const SilencedStdout&) = delete;

private:
    int saved_ = -1;
};

// The value of the environment variable `name`, as UTF-8; nothing when it is not set.
std::optional<std::string> environmentVariable(const std::string& name);

#ifdef _WIN32
// UTF-8 to the UTF-16 that the Windows API takes, and back; the one pair of conversions of the
// program (the Win32 windows use it too).
std::wstring wide(const std::string& utf8);
std::string narrow(const std::wstring& text);
#endif
// How many processors this process may keep busy at once, at least 1: those its affinity mask
// lets it run on (taskset, start /affinity), fewer when the CPU quota of its control group
// (a container's --cpus) grants less time than that. In a browser: navigator.hardwareConcurrency.
unsigned usableProcessors();
// The processors a cgroup v2 "cpu.max" text grants ("200000 100000": 2, rounded up), or nothing
// when it sets no quota ("max 100000") or cannot be read as one.
std::optional<unsigned> processorsOfQuota(std::string_view cpuMax);

// The primary language number of the user's interface language where the system has such a
// setting apart from the locale variables (Windows); nothing elsewhere.
std::optional<int> userInterfaceLanguage();

}  // namespace quill::platform
