/*
 * Builds exact reads, text lines, little-endian numbers and copying on the virtual read, write and
 * seek, whose versions here only fail, so a concrete stream overrides just what it supports. The
 * number readers go through readExact and fail when the stream ends too soon, while readToEnd,
 * readLine and copyTo take a read of 0 as the normal end.
 */
#include "Stream.h"

#include <bit>
#include <cstring>

#include "base/Error.h"

namespace quill {

std::size_t Stream::read(MutableByteSpan)
{
    fail("Stream is not readable");
}

void Stream::write(ByteSpan)
{
    fail("Stream is not writeable");
}

std::uint64_t Stream::seek(std::int64_t, Origin)
{
    fail("Stream is not seekable");
}

std::uint64_t seekTarget(std::int64_t offset, Origin origin, std::uint64_t current, std::uint64_t size)
{
    std::int64_t base = 0;
    if (origin == Origin::Current) base = std::int64_t(current);
    if (origin == Origin::End) base = std::int64_t(size);
    // Only the start is a limit: in a 100-byte stream, -10 from the end gives 90 and -101 fails.
    if (base + offset < 0) fail("Invalid seek");
    return std::uint64_t(base + offset);
}

void Stream::readExact(MutableByteSpan buffer)
{
    std::size_t done = 0;
    while (done < buffer.size()) {
        std::size_t got = read(buffer.subspan(done));
        // A read may deliver less than asked, so only 0 means the end; bytes read before the
        // failure stay consumed.
        if (got == 0) fail(kUnexpectedEnd);
        done += got;
    }
}

Bytes Stream::readBytes(std::size_t count)
{
    Bytes out(count);
    readExact(out);
    return out;
}

Bytes Stream::readToEnd()
{
    Bytes out;
    std::uint64_t pos = position();
    std::uint64_t total = size();
    // The size only guides the reservation; with the position past the end the unsigned
    // subtraction would wrap.
    if (total > pos) out.reserve(std::size_t(total - pos));
    std::uint8_t chunk[65536];
    for (;;) {
        std::size_t got = read(chunk);
        if (got == 0) break;
        out.insert(out.end(), chunk, chunk + got);
    }
    return out;
}

bool Stream::readLine(std::string& line)
{
    line.clear();
    std::uint8_t c;
    bool any = false;
    while (read(MutableByteSpan(&c, 1)) == 1) {
        any = true;
        if (c == '\n') return true;
        if (c == '\r') {
            // CR LF is one line ending; a lone CR ends the line too.
            std::uint8_t next;
            // The byte after a lone CR belongs to the next line, so it is put back, which needs a
            // stream that can seek.
            if (read(MutableByteSpan(&next, 1)) == 1 && next != '\n') seek(-1, Origin::Current);
            return true;
        }
        line.push_back(char(c));
    }
    // True for a last line without an ending: "a\nb" gives "a", then "b", then false.
    return any;
}

std::uint8_t Stream::readU8()
{
    std::uint8_t b;
    readExact(MutableByteSpan(&b, 1));
    return b;
}

std::uint16_t Stream::readU16()
{
    std::uint8_t b[2];
    readExact(b);
    return le16(b);
}

std::uint32_t Stream::readU32()
{
    std::uint8_t b[4];
    readExact(b);
    return le32(b);
}

std::uint64_t Stream::readU64()
{
    std::uint8_t b[8];
    readExact(b);
    return le64(b);
}

float Stream::readF32()
{
    return std::bit_cast<float>(readU32());
}

void Stream::writeU8(std::uint8_t v)
{
    write(ByteSpan(&v, 1));
}

void Stream::writeU16(std::uint16_t v)
{
    std::uint8_t b[2];
    putLe16(b, v);
    write(b);
}

void Stream::writeU32(std::uint32_t v)
{
    std::uint8_t b[4];
    putLe32(b, v);
    write(b);
}

void Stream::writeU64(std::uint64_t v)
{
    std::uint8_t b[8];
    putLe64(b, v);
    write(b);
}

void Stream::writeF32(float v)
{
    writeU32(std::bit_cast<std::uint32_t>(v));
}

std::uint64_t Stream::copyTo(Stream& out)
{
    Bytes chunk(1 << 20);
    std::uint64_t total = 0;
    for (;;) {
        std::size_t got = read(chunk);
        if (got == 0) break;
        // Passes on only the bytes that arrived, since the rest of the chunk may hold earlier
        // data.
        out.write(ByteSpan(chunk.data(), got));
        total += got;
    }
    return total;
}

}  // namespace quill
