#include "PendingFile.h"

#include <cerrno>
#include <cstring>
#include <random>

#include <fmt/format.h>
#include <fmt/printf.h>

#include "base/Error.h"
#include "FileStream.h"
#include "platform/Platform.h"

namespace quill {

PendingFile::PendingFile(std::string finalPath) : final_(std::move(finalPath))
{
    const std::size_t slash = platform::lastSeparator(final_);
    const std::string dir = slash == std::string::npos ? "." : final_.substr(0, slash);
    const std::string base = slash == std::string::npos ? final_ : final_.substr(slash + 1);
    // The C library's unique-file call would do, but it creates the file with mode 0600 whatever
    // the umask says; a name of our own, created exclusively with 0666, gets the mode the user's
    // umask asks for.
    std::random_device seed;
    std::mt19937_64 random(std::uint64_t(seed()) << 32 | seed());
    for (int attempt = 0;; ++attempt) {
        std::string name = fmt::format("{}/.{}.{:012x}", dir, base, random() & 0xFFFFFFFFFFFFull);
        platform::File file(name, platform::File::Mode::CreateNew);
        if (file.isOpen()) {
            temp_ = std::move(name);
            return;
        }
        if (errno != EEXIST || attempt == 100)
            fail(fmt::sprintf("Can't open '%s': %s", final_, std::strerror(errno)));
    }
}

PendingFile::~PendingFile()
{
    if (!committed_) platform::removeFile(temp_);
}

void PendingFile::write(ByteSpan data)
{
    try {
        writeWholeFile(temp_, data);
    } catch (const Error& e) {
        throw Error(withFinalName(e.what()));
    }
}

std::string PendingFile::withFinalName(std::string message) const
{
    for (std::size_t at = message.find(temp_); at != std::string::npos; at = message.find(temp_, at + final_.size()))
        message.replace(at, temp_.size(), final_);
    return message;
}

void PendingFile::commit()
{
    if (!platform::replaceFile(temp_, final_))
        fail(fmt::sprintf("Can't write '%s': %s", final_, std::strerror(errno)));
    committed_ = true;
}

}  // namespace quill
