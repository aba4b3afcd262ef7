// A host file as a Stream, optionally read and written through a buffer (8192 bytes where the
// build asks for it). Reads and writes use explicit offsets, so the position is the stream's
// own and seeking costs nothing.
#pragma once

#include <memory>
#include <string>

#include "InputLimits.h"
#include "Stream.h"
#include "platform/Platform.h"

namespace quill {

enum class FileMode {
    Read,          // existing file, read only
    WriteNew,      // created or truncated, write only
    ReadWriteNew,  // created or truncated, read and write
    ReadWrite,     // existing file, read and write
};

class FileStream : public Stream {
public:
    // Messages name the file `shownName` when one is given (a temporary file's final name).
    FileStream(const std::string& path, FileMode mode, std::size_t bufferSize = 0, std::string shownName = {});
    ~FileStream() override;
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    bool readable() const override { return mode_ != FileMode::WriteNew; }
    bool writeable() const override { return mode_ != FileMode::Read; }

    std::size_t read(MutableByteSpan buffer) override;
    void write(ByteSpan data) override;
    std::uint64_t seek(std::int64_t offset, Origin origin = Origin::Begin) override;
    std::uint64_t position() const override { return pos_; }
    std::uint64_t size() override;
    void flush() override;
    void close() override;

    const std::string& path() const { return path_; }
    // Reads at an offset, past the buffer and without moving the position: what several
    // threads may do at once on a stream opened for reading only (FileMode::Read).
    std::size_t read_at(std::uint64_t at, MutableByteSpan buffer);
    // From now on the bytes written are sent on to the disk as the writing goes, a few
    // megabytes behind it and from a thread of the stream's own, rather than all at once later:
    // a file of a gigabyte would otherwise be written out when it is closed or renamed over an
    // earlier one (ext4 does so), and then the writer waits for all of it. Nothing where the
    // system takes no such request.
    void write_behind();

private:
    void ensureOpen() const;
    std::size_t preadSome(std::uint8_t* to, std::size_t count, std::uint64_t at);
    void pwriteAll(const std::uint8_t* from, std::size_t count, std::uint64_t at);

    std::string path_;
    std::string shown_;
    FileMode mode_;
    platform::File file_;
    std::uint64_t pos_ = 0;
    Bytes buffer_;                // empty when unbuffered
    std::uint64_t bufStart_ = 0;  // file offset of buffer_[0]
    std::size_t bufLen_ = 0;      // valid bytes (read cache) or pending bytes (write buffer)
    bool bufDirty_ = false;       // buffer_ holds pending writes rather than cached reads
    class WriteBehind;
    std::unique_ptr<WriteBehind> writeBehind_;
    std::uint64_t sentOn_ = 0;  // the bytes before this offset are handed to writeBehind_
};

bool fileExists(const std::string& path);
// The whole file; one larger than the limit is refused before it is read (see InputLimits.h).
Bytes readWholeFile(const std::string& path, const InputLimit& limit = limits::kEntry);
// Writes the file under a temporary name and gives it its name once it is complete (see
// PendingFile).
void writeWholeFile(const std::string& path, ByteSpan data);
// Makes the folder `path` unless it is there; its parent must exist. Fails with "Can't make the
// folder '<path>': <reason>".
void makeFolder(const std::string& path);

}  // namespace quill
