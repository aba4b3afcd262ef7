// The platform layer on Linux and other POSIX systems.
#include <dirent.h>
#include <fcntl.h>
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#define QUILL_LINUX 1
#include <sched.h>
#endif
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include <fmt/format.h>
#include <fmt/printf.h>

#include "Platform.h"
#include "base/Error.h"

namespace quill::platform {

File::File(const std::string& path, Mode mode)
{
    int flags = O_CLOEXEC;
    switch (mode) {
        case Mode::Read:
            flags |= O_RDONLY;
            break;
        case Mode::WriteNew:
            flags |= O_WRONLY | O_CREAT | O_TRUNC;
            break;
        case Mode::ReadWriteNew:
            flags |= O_RDWR | O_CREAT | O_TRUNC;
            break;
        case Mode::ReadWrite:
            flags |= O_RDWR;
            break;
        case Mode::CreateNew:
            flags |= O_WRONLY | O_CREAT | O_EXCL;
            break;
    }
    // A new file gets the mode the user's umask leaves of 0666, as every program's files do.
    handle_ = ::open(path.c_str(), flags, 0666);
}

std::int64_t File::readAt(void* to, std::size_t count, std::uint64_t at)
{
    for (;;) {
        ssize_t got = ::pread(int(handle_), to, count, off_t(at));
        if (got >= 0 || errno != EINTR) return got;
    }
}

std::int64_t File::writeAt(const void* from, std::size_t count, std::uint64_t at)
{
    for (;;) {
        ssize_t put = ::pwrite(int(handle_), from, count, off_t(at));
        if (put >= 0 || errno != EINTR) return put;
    }
}

std::optional<std::uint64_t> File::size()
{
    struct stat st {};
    if (::fstat(int(handle_), &st) != 0) return std::nullopt;
    return std::uint64_t(st.st_size);
}

void File::startWriteBack(std::uint64_t at, std::uint64_t count)
{
#ifdef QUILL_LINUX
    // Only a request: a failure here shows again where it matters, when the file is closed.
    (void)::sync_file_range(int(handle_), off_t(at), off_t(count), SYNC_FILE_RANGE_WRITE);
#else
    (void)at;
    (void)count;
#endif
}

bool File::close()
{
    if (handle_ == kClosed) return true;
    bool ok = ::close(int(handle_)) == 0;
    handle_ = kClosed;
    return ok;
}

namespace {

FileInfo infoOf(const struct stat& st)
{
    FileInfo info;
    info.kind = S_ISREG(st.st_mode)   ? FileKind::File
                : S_ISDIR(st.st_mode) ? FileKind::Folder
                : S_ISLNK(st.st_mode) ? FileKind::Link
                                      : FileKind::Other;
    info.size = std::uint64_t(st.st_size);
    info.modifiedNs = std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    info.device = std::uint64_t(st.st_dev);
    info.fileId = std::uint64_t(st.st_ino);
    return info;
}

struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};

}  // namespace

std::optional<FileInfo> fileInfo(const std::string& path, bool followLinks)
{
    struct stat st {};
    if ((followLinks ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) return std::nullopt;
    return infoOf(st);
}

std::optional<std::vector<std::string>> folderNames(const std::string& path)
{
    std::unique_ptr<DIR, DirCloser> dir(::opendir(path.c_str()));
    if (!dir) return std::nullopt;
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* d = ::readdir(dir.get())) {
        std::string name = d->d_name;
        if (name != "." && name != "..") names.push_back(std::move(name));
    }
    if (errno != 0) return std::nullopt;
    return names;
}

std::optional<std::string> resolvedPath(const std::string& path)
{
    char buffer[PATH_MAX];
    if (!::realpath(path.c_str(), buffer)) return std::nullopt;
    return std::string(buffer);
}

std::size_t lastSeparator(const std::string& path)
{
    return path.rfind('/');
}

bool removeFile(const std::string& path)
{
    return ::unlink(path.c_str()) == 0;
}

bool makeFolder(const std::string& path)
{
    return ::mkdir(path.c_str(), 0777) == 0 || errno == EEXIST;
}

bool replaceFile(const std::string& from, const std::string& to)
{
    return ::rename(from.c_str(), to.c_str()) == 0;
}

std::string executablePath()
{
    std::string path(4096, '\0');
    ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
    // readlink does not say whether it cut the name short; a name that fills the buffer may be
    // cut.
    if (length <= 0 || std::size_t(length) >= path.size()) return {};
    path.resize(std::size_t(length));
    return path;
}

// An anonymous file in memory, reached by its descriptor's name under /proc.
ScratchFile::ScratchFile()
{
    int fd = ::memfd_create("quill-scratch", MFD_CLOEXEC);
    if (fd < 0) fail(fmt::sprintf("Cannot create a memory file: %s", std::strerror(errno)));
    file_ = File::adopt(fd);
    path_ = fmt::format("/proc/self/fd/{}", fd);
}

ScratchFile::~ScratchFile() = default;

bool utcTime(std::int64_t seconds, std::tm& out)
{
    const std::time_t t = std::time_t(seconds);
    return ::gmtime_r(&t, &out) != nullptr;
}

bool localTime(std::int64_t seconds, std::tm& out)
{
    const std::time_t t = std::time_t(seconds);
    return ::localtime_r(&t, &out) != nullptr;
}

std::int64_t secondsOfUtc(std::tm time)
{
    return std::int64_t(::timegm(&time));
}

#ifndef __EMSCRIPTEN__
namespace {

// The signal handler only passes the signal on through a pipe: what a request does (take a lock,
// remove files) is not allowed in a handler, so a thread of its own does it.
int g_endPipe[2] = {-1, -1};

void onEndSignal(int signal)
{
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] ssize_t written = ::write(g_endPipe[1], &byte, 1);
    errno = saved;
}

void watchEndRequests()
{
    for (;;) {
        unsigned char signal = 0;
        const ssize_t got = ::read(g_endPipe[0], &signal, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return;
        if (takeEndRequest()) continue;
        // The process ends by the signal, as it would have without the handler, so that the
        // shell or the program that started it sees the same status.
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        ::sigaction(signal, &fallback, nullptr);
        ::raise(signal);
        ::_exit(128 + signal);
    }
}

}  // namespace
#endif

void handleEndRequests()
{
    // The web page has neither signals nor threads to watch them with.
#ifndef __EMSCRIPTEN__
    static std::once_flag once;
    std::call_once(once, [] {
        if (::pipe2(g_endPipe, O_CLOEXEC) != 0) return;
        std::thread(watchEndRequests).detach();
        for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
            struct sigaction previous {};
            ::sigaction(signal, nullptr, &previous);
            // A signal ignored by whoever started the process (nohup) stays ignored.
            if (previous.sa_handler == SIG_IGN) continue;
            struct sigaction sa {};
            sa.sa_handler = onEndSignal;
            sa.sa_flags = SA_RESTART;
            sigemptyset(&sa.sa_mask);
            ::sigaction(signal, &sa, nullptr);
        }
    });
#endif
}

void setUpProgram()
{
    // A write past the file-size limit would otherwise kill the process on the spot and leave
    // its temporary files behind; ignored, the write fails like one on a full disk and the job
    // ends with its message and cleans up.
    std::signal(SIGXFSZ, SIG_IGN);
    handleEndRequests();
}

void setUpConsoleProgram()
{
    setUpProgram();
}

std::optional<std::string> environmentVariable(const std::string& name)
{
    const char* value = std::getenv(name.c_str());
    if (!value) return std::nullopt;
    return std::string(value);
}

bool stderrIsTerminal()
{
    return ::isatty(STDERR_FILENO) == 1;
}

bool stdoutIsTerminal()
{
    return ::isatty(STDOUT_FILENO) == 1;
}

bool terminalTakesEscapes()
{
    return true;
}

std::string displayPath(const std::string& path)
{
    return path;
}

std::size_t terminalColumns()
{
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0) return size.ws_col;
    return 0;
}

// A terminal window outlives the programs started in it; none is opened for one program alone.
bool consoleIsOwnOnly()
{
    return false;
}

SilencedStdout::SilencedStdout()
{
    std::fflush(stdout);
    int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0) fail("Can't silence standard output");
    saved_ = ::dup(STDOUT_FILENO);
    if (saved_ < 0 || ::dup2(null, STDOUT_FILENO) < 0) {
        ::close(null);
        if (saved_ >= 0) ::close(saved_);
        fail("Can't silence standard output");
    }
    ::close(null);
}

SilencedStdout::~SilencedStdout()
{
    std::fflush(stdout);
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
}

std::optional<int> userInterfaceLanguage()
{
    return std::nullopt;
}

#ifdef QUILL_LINUX
namespace {

// A small file of the kernel's, whole; empty when it cannot be read.
std::string kernelText(const std::string& path)
{
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return file ? text.str() : std::string();
}

// The processors of this thread's affinity mask; a mask of more processors than a cpu_set_t
// holds is asked for with a larger set.
std::optional<unsigned> affinityProcessors()
{
    for (int processors = CPU_SETSIZE; processors <= (1 << 16); processors *= 2) {
        cpu_set_t* set = CPU_ALLOC(processors);
        if (!set) return std::nullopt;
        const std::size_t size = CPU_ALLOC_SIZE(processors);
        CPU_ZERO_S(size, set);
        const int result = ::sched_getaffinity(0, size, set);
        const unsigned count = result == 0 ? unsigned(CPU_COUNT_S(size, set)) : 0;
        CPU_FREE(set);
        if (result == 0) return count > 0 ? std::optional<unsigned>(count) : std::nullopt;
        if (errno != EINVAL) return std::nullopt;
    }
    return std::nullopt;
}

// The tightest CPU quota of this process's cgroup v2 group and the groups above it: a quota
// set on a parent (the container's) binds every group under it.
std::optional<unsigned> quotaProcessors()
{
    // The line "0::/path" names the group of the unified (v2) hierarchy.
    std::istringstream lines(kernelText("/proc/self/cgroup"));
    std::string group;
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("0::", 0) == 0) group = line.substr(3);
    if (group.empty() || group[0] != '/') return std::nullopt;
    std::optional<unsigned> tightest;
    for (;;) {
        const std::optional<unsigned> here = processorsOfQuota(kernelText("/sys/fs/cgroup" + group + "/cpu.max"));
        if (here && (!tightest || *here < *tightest)) tightest = here;
        if (group == "/") return tightest;
        const std::size_t slash = group.find_last_of('/');
        group = slash == 0 ? std::string("/") : group.substr(0, slash);
    }
}

}  // namespace
#endif

unsigned usableProcessors()
{
    // In a browser the count is the page's navigator.hardwareConcurrency, which is what the
    // C library's count of processors answers there.
    unsigned processors = std::thread::hardware_concurrency();
#ifdef QUILL_LINUX
    if (const std::optional<unsigned> mask = affinityProcessors()) processors = *mask;
    if (const std::optional<unsigned> quota = quotaProcessors()) processors = std::min(processors, *quota);
#endif
    return std::max(processors, 1u);
}

}  // namespace quill::platform
