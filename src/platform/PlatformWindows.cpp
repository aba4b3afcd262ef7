// The platform layer on Windows. Paths arrive as UTF-8 and become UTF-16 only at the Windows
// API; the failures of its calls are turned into errno values, so that messages read as on
// every other platform.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include <fmt/printf.h>

#include "Platform.h"
#include "base/Error.h"

namespace quill::platform {

std::wstring wide(const std::string& text)
{
    if (text.empty()) return {};
    int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring result(std::size_t(length > 0 ? length : 0), L'\0');
    if (length > 0) ::MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), result.data(), length);
    return result;
}

std::string narrow(const std::wstring& text)
{
    if (text.empty()) return {};
    int length = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string result(std::size_t(length > 0 ? length : 0), '\0');
    if (length > 0)
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), result.data(), length, nullptr, nullptr);
    return result;
}

// A path as the file calls take it. One of MAX_PATH characters or more gets the "\\?\" form,
// which every version of Windows takes at any length (the manifest's longPathAware needs a
// system setting as well): an absolute path with backslashes and no "." or ".." parts, as
// GetFullPathNameW gives it.
std::wstring apiPath(const std::string& path)
{
    std::wstring text = wide(path);
    if (text.size() < MAX_PATH - 12 || text.rfind(L"\\\\?\\", 0) == 0) return text;
    DWORD length = ::GetFullPathNameW(text.c_str(), 0, nullptr, nullptr);
    if (length == 0) return text;
    std::wstring full(length, L'\0');
    length = ::GetFullPathNameW(text.c_str(), length, full.data(), nullptr);
    if (length == 0 || length >= full.size()) return text;
    full.resize(length);
    if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

// Whether a file is hidden by its name: a leading dot hides a file on POSIX systems, and the
// program's temporary files are named so; Windows hides files by an attribute instead.
bool hiddenByName(const std::string& path)
{
    const std::size_t separator = path.find_last_of("/\\");
    const std::size_t start = separator == std::string::npos ? 0 : separator + 1;
    return start < path.size() && path[start] == '.';
}

namespace {

// The errno value closest to the reason of the last failed Windows call.
int errnoOfLastError()
{
    switch (::GetLastError()) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_PATHNAME:
        case ERROR_INVALID_NAME:
        case ERROR_DIRECTORY:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_WRITE_PROTECT:
            return EACCES;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_FILENAME_EXCED_RANGE:
            return ENAMETOOLONG;
        case ERROR_TOO_MANY_OPEN_FILES:
            return EMFILE;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return ENOMEM;
        case ERROR_INVALID_HANDLE:
            return EBADF;
        case ERROR_NOT_SAME_DEVICE:
            return EXDEV;
        default:
            return EIO;
    }
}

// Records the reason of the last failed Windows call in errno and gives `result`.
template <typename T>
T failed(T result)
{
    errno = errnoOfLastError();
    return result;
}

HANDLE handleOf(std::intptr_t handle)
{
    return reinterpret_cast<HANDLE>(handle);
}

// 100-nanosecond ticks since 1601 to nanoseconds since 1970.
std::int64_t nanosecondsOf(const FILETIME& time)
{
    const std::int64_t ticks = std::int64_t(std::uint64_t(time.dwHighDateTime) << 32 | time.dwLowDateTime);
    return (ticks - 116444736000000000LL) * 100;
}

// A handle for asking about a file or folder, not for reading it.
HANDLE openForInfo(const std::string& path, bool followLinks)
{
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    return ::CreateFileW(apiPath(path).c_str(), FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, flags,
                         nullptr);
}

}  // namespace

File::File(const std::string& path, Mode mode)
{
    DWORD access = 0;
    DWORD disposition = 0;
    switch (mode) {
        case Mode::Read:
            access = GENERIC_READ, disposition = OPEN_EXISTING;
            break;
        case Mode::WriteNew:
            access = GENERIC_WRITE, disposition = CREATE_ALWAYS;
            break;
        case Mode::ReadWriteNew:
            access = GENERIC_READ | GENERIC_WRITE, disposition = CREATE_ALWAYS;
            break;
        case Mode::ReadWrite:
            access = GENERIC_READ | GENERIC_WRITE, disposition = OPEN_EXISTING;
            break;
        case Mode::CreateNew:
            access = GENERIC_WRITE, disposition = CREATE_NEW;
            break;
    }
    // Shared for deleting too: a finished output is renamed over a file another reader may hold.
    // A file named as hidden gets the attribute that hides it here (a finished output loses it
    // when it takes its own name, see replaceFile); a file that has it must be created again
    // with it, or CREATE_ALWAYS refuses.
    const DWORD attributes = hiddenByName(path) ? FILE_ATTRIBUTE_HIDDEN : FILE_ATTRIBUTE_NORMAL;
    HANDLE h = ::CreateFileW(apiPath(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, disposition, attributes, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        errno = errnoOfLastError();
        return;
    }
    handle_ = reinterpret_cast<std::intptr_t>(h);
}

std::int64_t File::readAt(void* to, std::size_t count, std::uint64_t at)
{
    OVERLAPPED where{};
    where.Offset = DWORD(at);
    where.OffsetHigh = DWORD(at >> 32);
    DWORD got = 0;
    const DWORD ask = DWORD(std::min<std::size_t>(count, 1u << 30));
    if (!::ReadFile(handleOf(handle_), to, ask, &got, &where)) {
        if (::GetLastError() == ERROR_HANDLE_EOF) return 0;
        return failed<std::int64_t>(-1);
    }
    return got;
}

std::int64_t File::writeAt(const void* from, std::size_t count, std::uint64_t at)
{
    OVERLAPPED where{};
    where.Offset = DWORD(at);
    where.OffsetHigh = DWORD(at >> 32);
    DWORD put = 0;
    const DWORD ask = DWORD(std::min<std::size_t>(count, 1u << 30));
    if (!::WriteFile(handleOf(handle_), from, ask, &put, &where)) return failed<std::int64_t>(-1);
    if (put == 0 && count > 0) {
        errno = ENOSPC;
        return -1;
    }
    return put;
}

std::optional<std::uint64_t> File::size()
{
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(handleOf(handle_), &size)) return failed<std::optional<std::uint64_t>>(std::nullopt);
    return std::uint64_t(size.QuadPart);
}

void File::startWriteBack(std::uint64_t, std::uint64_t)
{
    // Windows writes a file's cached bytes out on its own schedule; there is no request to make.
}

bool File::close()
{
    if (handle_ == kClosed) return true;
    bool ok = ::CloseHandle(handleOf(handle_)) != 0;
    if (!ok) errno = errnoOfLastError();
    handle_ = kClosed;
    return ok;
}

std::optional<FileInfo> fileInfo(const std::string& path, bool followLinks)
{
    HANDLE h = openForInfo(path, followLinks);
    if (h == INVALID_HANDLE_VALUE) return failed<std::optional<FileInfo>>(std::nullopt);
    BY_HANDLE_FILE_INFORMATION facts{};
    const bool ok = ::GetFileInformationByHandle(h, &facts) != 0;
    if (!ok) errno = errnoOfLastError();
    ::CloseHandle(h);
    if (!ok) return std::nullopt;
    FileInfo info;
    const DWORD attributes = facts.dwFileAttributes;
    info.kind = !followLinks && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ? FileKind::Link
                : (attributes & FILE_ATTRIBUTE_DIRECTORY)                   ? FileKind::Folder
                : (attributes & FILE_ATTRIBUTE_DEVICE)                      ? FileKind::Other
                                                                            : FileKind::File;
    info.size = std::uint64_t(facts.nFileSizeHigh) << 32 | facts.nFileSizeLow;
    info.modifiedNs = nanosecondsOf(facts.ftLastWriteTime);
    info.device = facts.dwVolumeSerialNumber;
    info.fileId = std::uint64_t(facts.nFileIndexHigh) << 32 | facts.nFileIndexLow;
    return info;
}

std::optional<std::vector<std::string>> folderNames(const std::string& path)
{
    WIN32_FIND_DATAW found{};
    HANDLE h = ::FindFirstFileW((apiPath(path) + L"\\*").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return failed<std::optional<std::vector<std::string>>>(std::nullopt);
    std::vector<std::string> names;
    do {
        std::wstring name = found.cFileName;
        if (name != L"." && name != L"..") names.push_back(narrow(name));
    } while (::FindNextFileW(h, &found));
    const bool complete = ::GetLastError() == ERROR_NO_MORE_FILES;
    if (!complete) errno = errnoOfLastError();
    ::FindClose(h);
    if (!complete) return std::nullopt;
    return names;
}

std::optional<std::string> resolvedPath(const std::string& path)
{
    HANDLE h = openForInfo(path, true);
    if (h == INVALID_HANDLE_VALUE) return failed<std::optional<std::string>>(std::nullopt);
    std::wstring result(1024, L'\0');
    DWORD length = ::GetFinalPathNameByHandleW(h, result.data(), DWORD(result.size()), FILE_NAME_NORMALIZED);
    if (length >= result.size()) {
        result.resize(length + 1);
        length = ::GetFinalPathNameByHandleW(h, result.data(), DWORD(result.size()), FILE_NAME_NORMALIZED);
    }
    if (length == 0 || length >= result.size()) errno = errnoOfLastError();
    ::CloseHandle(h);
    if (length == 0 || length >= result.size()) return std::nullopt;
    result.resize(length);
    // The name comes in its long form, "\\?\C:\..." or "\\?\UNC\server\...".
    if (result.rfind(L"\\\\?\\UNC\\", 0) == 0)
        result = L"\\\\" + result.substr(8);
    else if (result.rfind(L"\\\\?\\", 0) == 0)
        result = result.substr(4);
    // One separator throughout, so that one path is compared with another as text.
    for (wchar_t& c : result)
        if (c == L'\\') c = L'/';
    return narrow(result);
}

std::size_t lastSeparator(const std::string& path)
{
    return path.find_last_of("/\\");
}

bool removeFile(const std::string& path)
{
    return ::DeleteFileW(apiPath(path).c_str()) ? true : failed(false);
}

bool makeFolder(const std::string& path)
{
    if (::CreateDirectoryW(apiPath(path).c_str(), nullptr)) return true;
    if (::GetLastError() == ERROR_ALREADY_EXISTS) return true;
    return failed(false);
}

bool replaceFile(const std::string& from, const std::string& to)
{
    // The C library's rename refuses a target that exists.
    const std::wstring target = apiPath(to);
    if (!::MoveFileExW(apiPath(from).c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) return failed(false);
    // The file keeps its attributes: a temporary file that takes a visible name shows again.
    if (hiddenByName(from) && !hiddenByName(to)) {
        const DWORD attributes = ::GetFileAttributesW(target.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_HIDDEN))
            ::SetFileAttributesW(target.c_str(), attributes & ~DWORD(FILE_ATTRIBUTE_HIDDEN));
    }
    return true;
}

std::string executablePath()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = ::GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        if (length == 0) return {};
        if (length < path.size()) {
            path.resize(length);
            return narrow(path);
        }
        if (path.size() > 32768) return {};
        path.resize(path.size() * 2);
    }
}

// A file of the user's temporary folder, deleted when done with.
ScratchFile::ScratchFile()
{
    wchar_t folder[MAX_PATH + 1];
    wchar_t name[MAX_PATH + 1];
    if (!::GetTempPathW(MAX_PATH + 1, folder) || !::GetTempFileNameW(folder, L"qpo", 0, name)) {
        errno = errnoOfLastError();
        fail(fmt::sprintf("Cannot create a memory file: %s", std::strerror(errno)));
    }
    path_ = narrow(name);
    HANDLE h = ::CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, TRUNCATE_EXISTING, FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        errno = errnoOfLastError();
        ::DeleteFileW(name);
        fail(fmt::sprintf("Cannot create a memory file: %s", std::strerror(errno)));
    }
    file_ = File::adopt(reinterpret_cast<std::intptr_t>(h));
}

ScratchFile::~ScratchFile()
{
    file_.close();
    ::DeleteFileW(wide(path_).c_str());
}

bool utcTime(std::int64_t seconds, std::tm& out)
{
    const __time64_t t = seconds;
    return ::_gmtime64_s(&out, &t) == 0;
}

bool localTime(std::int64_t seconds, std::tm& out)
{
    const __time64_t t = seconds;
    return ::_localtime64_s(&out, &t) == 0;
}

std::int64_t secondsOfUtc(std::tm time)
{
    return std::int64_t(::_mkgmtime64(&time));
}

// Windows has no file-size limit that ends a process.
void setUpProgram() {}

namespace {

// Whether the console of standard error takes escape codes; until a console program sets the
// console up, nothing is known to refuse them.
bool g_escapes = true;

}  // namespace

void setUpConsoleProgram()
{
    setUpProgram();
    // Text mode would put a CR before every LF of the bytes a command writes (a file out of a
    // disc image, say); the console itself takes a bare LF as a new line.
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);
    ::SetConsoleOutputCP(CP_UTF8);
    // The C library writes to a console without a buffer, a character or a piece at a time,
    // and the console then shows each half of a letter such as "ú" as a box of its own: with a
    // buffer, each message reaches it whole (the program flushes after its lines).
    for (FILE* stream : {stdout, stderr}) {
        DWORD mode = 0;
        if (::GetConsoleMode(reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream))), &mode))
            std::setvbuf(stream, nullptr, _IOFBF, 1 << 14);
    }
    // The progress line redraws itself with escape codes where the console takes them (Windows 10
    // and later, once asked); an older console is drawn without them (terminalTakesEscapes).
    g_escapes = true;
    for (DWORD which : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
        HANDLE console = ::GetStdHandle(which);
        DWORD mode = 0;
        if (!::GetConsoleMode(console, &mode)) continue;
        if (!(mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) &&
            !::SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) && which == STD_ERROR_HANDLE)
            g_escapes = false;
    }
    handleEndRequests();
}

std::optional<std::string> environmentVariable(const std::string& name)
{
    // The C library's narrow copy of the environment is in the code page the program started
    // with; the wide one is the system's own.
    const wchar_t* value = ::_wgetenv(wide(name).c_str());
    if (!value) return std::nullopt;
    return narrow(value);
}

bool terminalTakesEscapes()
{
    return g_escapes;
}

bool stdoutIsTerminal()
{
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

std::string displayPath(const std::string& path)
{
    std::string shown = path;
    std::replace(shown.begin(), shown.end(), '/', '\\');
    return shown;
}

bool stderrIsTerminal()
{
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

std::size_t terminalColumns()
{
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!::GetConsoleScreenBufferInfo(::GetStdHandle(STD_ERROR_HANDLE), &info)) return 0;
    return std::size_t(info.srWindow.Right - info.srWindow.Left + 1);
}

bool consoleIsOwnOnly()
{
    DWORD processes[2];
    return ::GetConsoleProcessList(processes, 2) == 1;
}

namespace {

// The system calls the handler on a thread of its own, where the request may take its lock.
// FALSE lets the next handler, the system's, end the process.
BOOL WINAPI onConsoleEvent(DWORD event)
{
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            return takeEndRequest() ? TRUE : FALSE;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            // The console window is closing: Windows ends the process as soon as this returns (and
            // after about five seconds in any case). The job is cancelled as for Ctrl-C, and this
            // keeps the process alive meanwhile: the program removes its temporary files and
            // ends by itself, which ends this thread too. Without a job, the temporary files are
            // gone already and the system may end the process.
            if (!takeEndRequest()) return FALSE;
            ::Sleep(10000);
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

void handleEndRequests()
{
    static std::once_flag once;
    std::call_once(once, [] { ::SetConsoleCtrlHandler(onConsoleEvent, TRUE); });
}

SilencedStdout::SilencedStdout()
{
    std::fflush(stdout);
    int null = ::_open("NUL", _O_WRONLY | _O_BINARY);
    if (null < 0) fail("Can't silence standard output");
    saved_ = ::_dup(::_fileno(stdout));
    if (saved_ < 0 || ::_dup2(null, ::_fileno(stdout)) < 0) {
        ::_close(null);
        if (saved_ >= 0) ::_close(saved_);
        fail("Can't silence standard output");
    }
    ::_close(null);
}

SilencedStdout::~SilencedStdout()
{
    std::fflush(stdout);
    ::_dup2(saved_, ::_fileno(stdout));
    ::_close(saved_);
}

std::optional<int> userInterfaceLanguage()
{
    return PRIMARYLANGID(::GetUserDefaultUILanguage());
}

unsigned usableProcessors()
{
    // The mask covers the processor group the process runs in (up to 64 processors).
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    unsigned processors = 0;
    if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system))
        for (; process != 0; process &= process - 1) ++processors;
    if (processors == 0) processors = std::thread::hardware_concurrency();
    return std::max(processors, 1u);
}

}  // namespace quill::platform
