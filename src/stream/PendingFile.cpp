#include "PendingFile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <vector>

#include <fmt/format.h>
#include <fmt/printf.h>

#include "FileStream.h"
#include "base/Error.h"
#include "platform/Platform.h"

namespace quill {

namespace {

constexpr std::size_t kRandomDigits = 12;
constexpr std::int64_t kMargin = 1000000000;

// Whether `name` has the form of any PendingFile's temporary name: a dot, a name, a dot and
// the random digits.
bool looksTemporary(const std::string& name)
{
    if (name.size() < 3 + kRandomDigits || name[0] != '.' || name[name.size() - kRandomDigits - 1] != '.') return false;
    return std::all_of(name.end() - kRandomDigits, name.end(),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)) || (c >= 'a' && c <= 'f'); });
}

// The names in each folder that may be temporary files a run which never finished left there,
// found when the process first writes into the folder. Only a file made before this process
// started can be one: a later one may be another run's at work. A second's margin, because a
// file's time comes from a coarser clock than the process's start and a file this process made
// at once could seem older. A folder is listed once: a conversion that writes thousands of
// files into one would otherwise list it thousands of times.
std::mutex g_leftoversLock;
std::map<std::string, std::set<std::string>> g_leftovers;

// Removes the leftovers of `base` in `dir`.
void removeLeftovers(const std::string& dir, const std::string& base)
{
    std::lock_guard lock(g_leftoversLock);
    auto [folder, added] = g_leftovers.try_emplace(dir);
    std::set<std::string>& names = folder->second;
    if (added) {
        const std::optional<std::vector<std::string>> listed = platform::folderNames(dir);
        for (const std::string& name : listed ? *listed : std::vector<std::string>()) {
            if (!looksTemporary(name)) continue;
            const std::optional<platform::FileInfo> info = platform::fileInfo(dir + "/" + name, false);
            if (info && info->kind == platform::FileKind::File &&
                info->modifiedNs < platform::processStartNs() - kMargin)
                names.insert(name);
        }
    }
    const std::string prefix = "." + base + ".";
    for (auto it = names.lower_bound(prefix); it != names.end() && it->compare(0, prefix.size(), prefix) == 0;) {
        if (PendingFile::isTemporaryName(*it, base)) {
            platform::removeFile(dir + "/" + *it);
            it = names.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace

PendingFile::PendingFile(std::string finalPath) : final_(std::move(finalPath))
{
    const std::size_t slash = platform::lastSeparator(final_);
    const std::string dir = slash == std::string::npos ? "." : final_.substr(0, slash);
    const std::string base = slash == std::string::npos ? final_ : final_.substr(slash + 1);
    removeLeftovers(dir, base);
    // The C library's unique-file call would do, but it creates the file with mode 0600 whatever
    // the umask says; a name of our own, created exclusively with 0666, gets the mode the user's
    // umask asks for.
    std::random_device seed;
    std::mt19937_64 random(std::uint64_t(seed()) << 32 | seed());
    for (int attempt = 0;; ++attempt) {
        std::string name = fmt::format("{}/.{}.{:012x}", dir, base, random() & 0xFFFFFFFFFFFFull);
        platform::File file = platform::createTemporaryFile(name);
        if (file.isOpen()) {
            temp_ = std::move(name);
            return;
        }
        if (errno != EEXIST || attempt == 100) fail(fmt::sprintf("Can't open '%s': %s", final_, std::strerror(errno)));
    }
}

PendingFile::~PendingFile()
{
    if (!committed_) platform::removeTemporaryFile(temp_);
}

std::shared_ptr<FileStream> PendingFile::open(FileMode mode, std::size_t bufferSize) const
{
    return std::make_shared<FileStream>(temp_, mode, bufferSize, final_);
}

void PendingFile::write(ByteSpan data)
{
    FileStream file(temp_, FileMode::WriteNew, 0, final_);
    file.write(data);
    file.close();
}

std::string PendingFile::withFinalName(std::string message) const
{
    for (std::size_t at = message.find(temp_); at != std::string::npos; at = message.find(temp_, at + final_.size()))
        message.replace(at, temp_.size(), final_);
    return message;
}

void PendingFile::commit()
{
    if (!platform::commitTemporaryFile(temp_, final_))
        fail(fmt::sprintf("Can't write '%s': %s", final_, std::strerror(errno)));
    committed_ = true;
}

bool PendingFile::isTemporaryName(const std::string& name, const std::string& finalName)
{
    const std::size_t length = 1 + finalName.size() + 1 + kRandomDigits;
    if (name.size() != length || name[0] != '.' || name.compare(1, finalName.size(), finalName) != 0 ||
        name[1 + finalName.size()] != '.')
        return false;
    for (std::size_t i = length - kRandomDigits; i < length; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(name[i])) || std::isupper(static_cast<unsigned char>(name[i])))
            return false;
    return true;
}

}  // namespace quill
