#include "FileStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fmt/printf.h>

#include "Error.h"

namespace quill {

namespace {

std::string systemError() { return std::strerror(errno); }

}  // namespace

FileStream::FileStream(const std::string& path, FileMode mode, std::size_t bufferSize)
    : path_(path), mode_(mode)
{
    int flags = O_CLOEXEC;
    switch (mode) {
    case FileMode::Read: flags |= O_RDONLY; break;
    case FileMode::WriteNew: flags |= O_WRONLY | O_CREAT | O_TRUNC; break;
    case FileMode::ReadWriteNew: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
    case FileMode::ReadWrite: flags |= O_RDWR; break;
    }
    // A new file gets the mode the user's umask leaves of 0666, as every program's files do.
    fd_ = ::open(path.c_str(), flags, 0666);
    if (fd_ < 0) fail(fmt::sprintf("Can't open '%s': %s", path, systemError()));
    if (bufferSize > 0) buffer_.resize(bufferSize);
}

FileStream::~FileStream()
{
    try {
        close();
    } catch (...) {
        // A destructor cannot report; callers that care call close() themselves.
    }
}

void FileStream::ensureOpen() const
{
    if (fd_ < 0) fail(fmt::sprintf("File '%s' is closed", path_));
}

std::size_t FileStream::preadSome(std::uint8_t* to, std::size_t count, std::uint64_t at)
{
    for (;;) {
        ssize_t got = ::pread(fd_, to, count, off_t(at));
        if (got >= 0) return std::size_t(got);
        if (errno != EINTR) fail(fmt::sprintf("Can't read '%s': %s", path_, systemError()));
    }
}

void FileStream::pwriteAll(const std::uint8_t* from, std::size_t count, std::uint64_t at)
{
    while (count > 0) {
        ssize_t put = ::pwrite(fd_, from, count, off_t(at));
        if (put < 0) {
            if (errno == EINTR) continue;
            fail(fmt::sprintf("Can't write '%s': %s", path_, systemError()));
        }
        from += put;
        at += std::uint64_t(put);
        count -= std::size_t(put);
    }
}

void FileStream::flush()
{
    if (bufDirty_ && bufLen_ > 0) {
        ensureOpen();
        std::size_t pending = bufLen_;
        // Forget the buffer first: a failed write must not be retried from a destructor.
        bufLen_ = 0;
        bufDirty_ = false;
        pwriteAll(buffer_.data(), pending, bufStart_);
    }
    bufDirty_ = false;
}

std::size_t FileStream::read(MutableByteSpan out)
{
    ensureOpen();
    if (!readable()) fail(fmt::sprintf("File '%s' is not open for reading", path_));
    if (out.empty()) return 0;
    if (bufDirty_) flush();
    if (buffer_.empty() || out.size() >= buffer_.size()) {
        bufLen_ = 0;
        std::size_t got = preadSome(out.data(), out.size(), pos_);
        pos_ += got;
        return got;
    }
    if (pos_ < bufStart_ || pos_ >= bufStart_ + bufLen_) {
        bufStart_ = pos_;
        bufLen_ = preadSome(buffer_.data(), buffer_.size(), pos_);
        if (bufLen_ == 0) return 0;
    }
    std::size_t offset = std::size_t(pos_ - bufStart_);
    std::size_t n = std::min(out.size(), bufLen_ - offset);
    std::memcpy(out.data(), buffer_.data() + offset, n);
    pos_ += n;
    return n;
}

void FileStream::write(ByteSpan data)
{
    ensureOpen();
    if (!writeable()) fail(fmt::sprintf("File '%s' is not open for writing", path_));
    if (data.empty()) return;
    if (buffer_.empty()) {
        pwriteAll(data.data(), data.size(), pos_);
        pos_ += data.size();
        return;
    }
    if (!bufDirty_) bufLen_ = 0;  // drop the read cache: it may now be stale
    bool appends = bufDirty_ && pos_ == bufStart_ + bufLen_ && bufLen_ + data.size() <= buffer_.size();
    if (!appends) {
        flush();
        if (data.size() >= buffer_.size()) {
            pwriteAll(data.data(), data.size(), pos_);
            pos_ += data.size();
            return;
        }
        bufStart_ = pos_;
        bufLen_ = 0;
        bufDirty_ = true;
    }
    std::memcpy(buffer_.data() + bufLen_, data.data(), data.size());
    bufLen_ += data.size();
    pos_ += data.size();
}

std::uint64_t FileStream::seek(std::int64_t offset, Origin origin)
{
    std::int64_t base = 0;
    if (origin == Origin::Current) base = std::int64_t(pos_);
    if (origin == Origin::End) base = std::int64_t(size());
    std::int64_t target = base + offset;
    if (target < 0) fail(fmt::sprintf("Invalid seek in '%s'", path_));
    pos_ = std::uint64_t(target);
    return pos_;
}

std::uint64_t FileStream::size()
{
    ensureOpen();
    struct stat st {};
    if (::fstat(fd_, &st) != 0) fail(fmt::sprintf("Can't read '%s': %s", path_, systemError()));
    std::uint64_t onDisk = std::uint64_t(st.st_size);
    if (bufDirty_) onDisk = std::max(onDisk, bufStart_ + bufLen_);
    return onDisk;
}

void FileStream::close()
{
    if (fd_ < 0) return;
    std::string error;
    try {
        flush();
    } catch (const Error& e) {
        error = e.what();
    }
    if (::close(fd_) != 0 && error.empty()) error = fmt::sprintf("Can't write '%s': %s", path_, systemError());
    fd_ = -1;
    if (!error.empty()) fail(error);
}

bool fileExists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

Bytes readWholeFile(const std::string& path)
{
    FileStream f(path, FileMode::Read);
    Bytes data = f.readToEnd();
    f.close();
    return data;
}

void writeWholeFile(const std::string& path, ByteSpan data)
{
    FileStream f(path, FileMode::WriteNew);
    f.write(data);
    f.close();
}

}  // namespace quill
