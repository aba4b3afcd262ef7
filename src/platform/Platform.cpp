// The parts of the platform layer that every platform shares.
#include <cerrno>
#include <cstring>
#include <random>

#include <fmt/printf.h>

#include "Platform.h"
#include "stream/Error.h"

namespace quill::platform {

// What a file handle is, and how it closes, is each system's own; owning one is the same
// everywhere.
File File::adopt(std::intptr_t handle)
{
    File file;
    file.handle_ = handle;
    return file;
}

File::~File()
{
    close();
}

File::File(File&& other) noexcept : handle_(other.handle_)
{
    other.handle_ = kClosed;
}

File& File::operator=(File&& other) noexcept
{
    if (this != &other) {
        close();
        handle_ = other.handle_;
        other.handle_ = kClosed;
    }
    return *this;
}

bool canCreateFilesIn(const std::string& directory)
{
    std::random_device seed;
    std::mt19937_64 random(std::uint64_t(seed()) << 32 | seed());
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string probe = fmt::sprintf("%s/.quill-probe-%012x", directory,
                                               static_cast<unsigned long long>(random() & 0xFFFFFFFFFFFFull));
        File file(probe, File::Mode::CreateNew);
        if (file.isOpen()) {
            file.close();
            removeFile(probe);
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

void ScratchFile::write(std::string_view text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        std::int64_t n = file_.writeAt(text.data() + done, text.size() - done, done);
        if (n <= 0) fail(fmt::sprintf("Cannot write a memory file: %s", std::strerror(errno)));
        done += std::size_t(n);
    }
}

std::string ScratchFile::read()
{
    std::string text;
    char buffer[65536];
    for (;;) {
        std::int64_t n = file_.readAt(buffer, sizeof buffer, text.size());
        if (n < 0) fail(fmt::sprintf("Cannot read a memory file: %s", std::strerror(errno)));
        if (n == 0) return text;
        text.append(buffer, std::size_t(n));
    }
}

}  // namespace quill::platform
