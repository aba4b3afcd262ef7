/*
 * Reads and writes a host file at explicit offsets, with one optional buffer that holds either
 * cached reads or a single run of pending writes; bufDirty_ tells which. read() flushes pending
 * writes before it uses the buffer, and write() drops cached reads before it fills it. Bytes leave
 * through pwriteAll(), which also moves the write-back mark forward once write_behind() has been
 * called. close() flushes, ends the write-back thread and only then closes the file. The free
 * functions at the end handle whole files and folders.
 */
#include "FileStream.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include <fmt/printf.h>

#include "InputLimits.h"
#include "PendingFile.h"
#include "base/Error.h"
#include "platform/Platform.h"
#include "platform/ThreadSupport.h"

namespace quill {

namespace {

// Reads errno, so call it before anything else that may change errno.
std::string systemError()
{
    return std::strerror(errno);
}

// Bytes sent on to the disk at once by a stream that writes behind.
constexpr std::uint64_t kWriteBehindStep = 8u << 20;

// The kind of a failed write (or creation) of a file, from the system's reason.
FailureKind writeFailureKind(int error)
{
    switch (error) {
        case ENOSPC:
#ifdef EDQUOT
        case EDQUOT:
#endif
            return FailureKind::NoRoom;
        case EACCES:
        case EPERM:
        case EROFS:
            return FailureKind::StorageRefused;
        default:
            return FailureKind::Other;
    }
}

}  // namespace

// Hands the bytes before a mark to the system's write-back, on a thread of its own: the
// request waits when the disk's queue is full, and the writer should not wait with it.
class FileStream::WriteBehind {
public:
    // The thread starts in the body, once every member it uses is initialised.
    explicit WriteBehind(platform::File& file) : file_(file)
    {
        if (kThreadsAvailable) thread_ = std::thread([this] { run(); });
    }
    ~WriteBehind()
    {
        {
            // Set under the lock, so that the thread cannot test its condition, miss the change
            // and then sleep through the notification.
            std::lock_guard lock(mutex_);
            ended_ = true;
        }
        wake_.notify_one();
        if (thread_.joinable()) thread_.join();
    }
    WriteBehind(const WriteBehind&) = delete;
    WriteBehind& operator=(const WriteBehind&) = delete;

    // The bytes before `to` are written.
    void advance(std::uint64_t to)
    {
        if (!thread_.joinable()) {
            send(to);
            return;
        }
        {
            std::lock_guard lock(mutex_);
            // Marks that arrive during a send merge: the thread's next request covers everything
            // up to the highest.
            mark_ = std::max(mark_, to);
        }
        wake_.notify_one();
    }

private:
    void run()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return ended_ || mark_ > sent_; });
            // Tested before the mark, so bytes not yet sent on are dropped here; they are already
            // written, and only the early request is skipped.
            if (ended_) return;
            const std::uint64_t to = mark_;
            // Unlocked while the request may wait on the disk, or advance() would hold up the
            // writer.
            lock.unlock();
            send(to);
            lock.lock();
        }
    }
    void send(std::uint64_t to)
    {
        if (to <= sent_) return;
        file_.startWriteBack(sent_, to - sent_);
        sent_ = to;
    }

    platform::File& file_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::uint64_t mark_ = 0;  // guarded by mutex_
    bool ended_ = false;      // guarded by mutex_
    std::uint64_t sent_ = 0;  // the sending thread's own (the writer's without one)
    std::thread thread_;
};

FileStream::FileStream(const std::string& path, FileMode mode, std::size_t bufferSize, std::string shownName)
    : path_(path), shown_(shownName.empty() ? path : std::move(shownName)), mode_(mode)
{
    using Mode = platform::File::Mode;
    Mode how = Mode::Read;
    switch (mode) {
        case FileMode::Read:
            how = Mode::Read;
            break;
        case FileMode::WriteNew:
            how = Mode::WriteNew;
            break;
        case FileMode::ReadWriteNew:
            how = Mode::ReadWriteNew;
            break;
        case FileMode::ReadWrite:
            how = Mode::ReadWrite;
            break;
    }
    file_ = platform::File(path, how);
    if (!file_.isOpen()) {
        // Saved first, since building the message may change errno before the failure kind is
        // chosen.
        const int error = errno;
        throw Error(fmt::sprintf("Can't open '%s': %s", shown_, systemError()),
                    mode == FileMode::Read ? FailureKind::Other : writeFailureKind(error));
    }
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
    if (!file_.isOpen()) fail(fmt::sprintf("File '%s' is closed", shown_));
}

// May return fewer bytes than asked; read() passes 0 on as the end of the file.
std::size_t FileStream::preadSome(std::uint8_t* to, std::size_t count, std::uint64_t at)
{
    std::int64_t got = file_.readAt(to, count, at);
    if (got < 0) fail(fmt::sprintf("Can't read '%s': %s", shown_, systemError()));
    return std::size_t(got);
}

void FileStream::pwriteAll(const std::uint8_t* from, std::size_t count, std::uint64_t at)
{
    // One call may take only part of the bytes, so each turn goes on where the last one stopped.
    while (count > 0) {
        std::int64_t put = file_.writeAt(from, count, at);
        if (put < 0) {
            const int error = errno;
            throw Error(fmt::sprintf("Can't write '%s': %s", shown_, systemError()), writeFailureKind(error));
        }
        from += put;
        at += std::uint64_t(put);
        count -= std::size_t(put);
    }
    // Requests go out in steps of at least 8 MiB (8,388,608 bytes). From sentOn_ 0, a write ending
    // at 9,000,000 is sent on, and the next request waits for a write ending at 17,388,608 or
    // later.
    if (writeBehind_ && at >= sentOn_ + kWriteBehindStep) {
        writeBehind_->advance(at);
        sentOn_ = at;
    }
}

void FileStream::write_behind()
{
    // A second call keeps the running instance, whose count of sent bytes must go on in step with
    // sentOn_.
    if (platform::File::kStartsWriteBack && !writeBehind_) writeBehind_ = std::make_unique<WriteBehind>(file_);
}

void FileStream::flush()
{
    // Cached reads are left in place; only pending writes go to the file.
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

std::size_t FileStream::read_at(std::uint64_t at, MutableByteSpan buffer)
{
    ensureOpen();
    // In this mode no write can be pending in the buffer, so the file itself holds everything
    // there is to read.
    if (mode_ != FileMode::Read) fail(fmt::sprintf("File '%s' is not open for reading only", path_));
    return buffer.empty() ? 0 : preadSome(buffer.data(), buffer.size(), at);
}

std::size_t FileStream::read(MutableByteSpan out)
{
    ensureOpen();
    if (!readable()) fail(fmt::sprintf("File '%s' is not open for reading", shown_));
    if (out.empty()) return 0;
    // The pending bytes must reach the file first, or the reads below would return what was there
    // before them.
    if (bufDirty_) flush();
    // A request as large as the buffer gains nothing from it and goes straight to the caller's
    // memory.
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
    // Stops at the end of the cached bytes, so a short count is not the end of the file. With 8192
    // bytes cached from offset 0, a read of 500 at 8000 returns 192, and the next call refills
    // from 8192.
    std::size_t n = std::min(out.size(), bufLen_ - offset);
    std::memcpy(out.data(), buffer_.data() + offset, n);
    pos_ += n;
    return n;
}

void FileStream::write(ByteSpan data)
{
    ensureOpen();
    if (!writeable()) fail(fmt::sprintf("File '%s' is not open for writing", shown_));
    if (data.empty()) return;
    if (buffer_.empty()) {
        pwriteAll(data.data(), data.size(), pos_);
        pos_ += data.size();
        return;
    }
    if (!bufDirty_) bufLen_ = 0;  // drop the read cache: it may now be stale
    // The buffer holds one unbroken run, so new data must start where it ends and fit. With 8000
    // of 8192 bytes pending, 100 more are appended; 300 more flush the 8000 and start a new run.
    bool appends = bufDirty_ && pos_ == bufStart_ + bufLen_ && bufLen_ + data.size() <= buffer_.size();
    if (!appends) {
        flush();
        // Written directly, but after the flush, so that the earlier bytes reach the file first.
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
    // The target may lie past the end. The buffer is not touched: the next read or write compares
    // the new position with it.
    std::int64_t target = base + offset;
    if (target < 0) fail(fmt::sprintf("Invalid seek in '%s'", shown_));
    pos_ = std::uint64_t(target);
    return pos_;
}

std::uint64_t FileStream::size()
{
    ensureOpen();
    std::optional<std::uint64_t> onDisk = file_.size();
    if (!onDisk) fail(fmt::sprintf("Can't read '%s': %s", shown_, systemError()));
    // Pending bytes may reach past the end on disk: with 100 bytes there and 50 pending at offset
    // 80, the size is 130.
    if (bufDirty_) return std::max(*onDisk, bufStart_ + bufLen_);
    return *onDisk;
}

void FileStream::close()
{
    if (!file_.isOpen()) return;
    std::string error;
    FailureKind kind = FailureKind::Other;
    try {
        flush();
    } catch (const Error& e) {
        // Kept rather than thrown at once, so that the thread is still ended and the file still
        // closed.
        error = e.what();
        kind = e.kind();
    }
    // Its thread uses the file until it ends.
    writeBehind_.reset();
    // close() comes first in the condition, so it runs even after a failed flush, whose error is
    // then the one reported.
    if (!file_.close() && error.empty()) {
        const int closeError = errno;
        error = fmt::sprintf("Can't write '%s': %s", shown_, systemError());
        kind = writeFailureKind(closeError);
    }
    if (!error.empty()) throw Error(error, kind);
}

bool fileExists(const std::string& path)
{
    std::optional<platform::FileInfo> info = platform::fileInfo(path);
    return info && info->kind == platform::FileKind::File;
}

Bytes readWholeFile(const std::string& path, const InputLimit& limit)
{
    FileStream f(path, FileMode::Read);
    // The size the system reports comes first (a sparse file claims any size it likes); the
    // reading stops at the limit too, for a device or a file that grows while it is read.
    checkInputSize(path, f.size(), limit);
    Bytes data;
    data.reserve(std::size_t(f.size()));
    std::uint8_t chunk[65536];
    for (;;) {
        std::size_t got = f.read(chunk);
        if (got == 0) break;
        data.insert(data.end(), chunk, chunk + got);
        // Checked after each chunk, so at most 65536 bytes beyond the limit are ever held.
        checkInputSize(path, data.size(), limit);
    }
    f.close();
    return data;
}

void writeWholeFile(const std::string& path, ByteSpan data)
{
    PendingFile file(path);
    file.write(data);
    // Not reached when the write throws, so incomplete data never gets the final name.
    file.commit();
}

void makeFolder(const std::string& path)
{
    if (!platform::makeFolder(path)) fail(fmt::format("Can't make the folder '{}': {}", path, std::strerror(errno)));
}

}  // namespace quill
