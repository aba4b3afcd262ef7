// The byte stream every reader and writer of quill works on: a current position, exact and
// partial reads, writes, seeks, lines and little-endian numbers. Sizes and positions are
// 64-bit. Concrete kinds: FileStream, MemoryStream, SliceStream and the format streams of the
// disc-image module.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/Bytes.h"
#include "base/Error.h"

namespace quill {

enum class Origin { Begin, Current, End };

class Stream {
public:
    virtual ~Stream() = default;

    virtual bool readable() const { return true; }
    virtual bool writeable() const { return false; }
    virtual bool seekable() const { return true; }

    // Reads up to buffer.size() bytes at the position and returns how many arrived; 0 only at
    // the end of the stream (or for an empty buffer).
    virtual std::size_t read(MutableByteSpan buffer);
    virtual void write(ByteSpan data);
    // Moves the position and returns the new one. A position before the start is an error; a
    // position past the end is allowed (reads there return nothing).
    virtual std::uint64_t seek(std::int64_t offset, Origin origin = Origin::Begin);
    virtual std::uint64_t position() const = 0;
    virtual std::uint64_t size() = 0;
    virtual void flush() {}
    virtual void close() {}

    bool eof() { return position() >= size(); }

    // Reads exactly buffer.size() bytes; a stream that ends first is an error.
    void readExact(MutableByteSpan buffer);
    Bytes readBytes(std::size_t count);
    // Everything from the position to the end.
    Bytes readToEnd();
    // One text line without its ending (LF, CR LF or CR). False when the stream is at its end.
    bool readLine(std::string& line);

    std::uint8_t readU8();
    std::uint16_t readU16();
    std::uint32_t readU32();
    std::uint64_t readU64();
    float readF32();
    void writeU8(std::uint8_t v);
    void writeU16(std::uint16_t v);
    void writeU32(std::uint32_t v);
    void writeU64(std::uint64_t v);
    void writeF32(float v);
    void writeText(std::string_view text)
    {
        write(ByteSpan(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    }

    // Copies from the position to the end of this stream into out; returns the byte count.
    std::uint64_t copyTo(Stream& out);
};

using StreamPtr = std::shared_ptr<Stream>;

// The position that a seek of offset from origin reaches in a stream at position current of
// size bytes; one before the start fails with "Invalid seek".
std::uint64_t seekTarget(std::int64_t offset, Origin origin, std::uint64_t current, std::uint64_t size);

// The message of every short read where exact bytes are required.
inline constexpr const char* kUnexpectedEnd = "Unexpected end of stream";

// Runs `job`, which reads the file `path`: a short read, whose message names no file, fails
// with "'<path>' is cut short (Unexpected end of stream)" instead. Other failures pass as they
// are.
template <typename Job>
auto readingFile(const std::string& path, Job job) -> decltype(job())
{
    try {
        return job();
    } catch (const Error& e) {
        if (std::string_view(e.what()) != kUnexpectedEnd) throw;
        throw Error("'" + path + "' is cut short (" + kUnexpectedEnd + ")");
    }
}

}  // namespace quill
