/*
 * Writes a ZIP archive front to back without ever seeking: addFolder and addFile each fill a
 * Central record and hand it to add, which writes the local header, name and data at once and
 * keeps the record in written_. finish then replays those records as the central directory and
 * closes with the end record; it must come last, and add and finish both refuse to run after it.
 * Sizes and CRC-32 are known before a header goes out, since file data arrives whole in memory.
 */
#include "ZipWriter.h"

#include <zlib.h>

#include <algorithm>
#include <ctime>
#include <limits>

#include <fmt/printf.h>

#include "ZipEntry.h"
#include "base/Error.h"
#include "platform/Platform.h"

namespace quill {

namespace {

constexpr std::uint32_t kLocalSignature = 0x04034B50;
constexpr std::uint32_t kCentralSignature = 0x02014B50;
constexpr std::uint32_t kEndSignature = 0x06054B50;
constexpr std::uint16_t kVersionNeeded = 20;      // 2.0: folders and deflate
constexpr std::uint16_t kVersionMadeBy = 0x0314;  // Unix host, 2.0
constexpr std::uint16_t kUtf8Name = 1 << 11;
constexpr std::uint64_t kMax32 = std::numeric_limits<std::uint32_t>::max();

// Raw deflate (no zlib header), as the archive's method 8 stores it; empty when it would not
// be smaller than the data.
Bytes deflateSmaller(ByteSpan data)
{
    z_stream z{};
    if (deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) fail("Can't start the deflater");
    struct Ender {
        z_stream& z;
        ~Ender() { deflateEnd(&z); }
    } ender{z};
    // The data is below 4 GiB (checked by the caller), so its size fits zlib's counters.
    Bytes out(deflateBound(&z, uLong(data.size())));
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = uInt(data.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) fail("Can't deflate");
    out.resize(z.total_out);
    // Equal size counts as no gain. Empty data also ends here, as its deflate stream still takes 2
    // bytes.
    if (out.size() >= data.size()) return {};
    return out;
}

bool isAscii(const std::string& text)
{
    for (char c : text)
        if (std::uint8_t(c) >= 0x80) return false;
    return true;
}

}  // namespace

void msToDosTime(TimeMs time, std::uint16_t& dosDate, std::uint16_t& dosTime)
{
    std::tm tm{};
    const std::int64_t seconds = time == kInvalidTime ? 0 : time / 1000;
    if (!platform::localTime(seconds, tm) || tm.tm_year < 80) {
        // Month and day count from 1, so the fallback is 0x0021; the reader takes two zero fields
        // as the invalid time.
        dosDate = (0 << 9) | (1 << 5) | 1;
        dosTime = 0;
        return;
    }
    // The field holds years up to 2107.
    int year = std::min(tm.tm_year - 80, 127);
    // 2024-03-15 13:45:31 gives year 44, so the date is 0x586F and the time 0x6DAF, with 31
    // seconds held as 15.
    dosDate = std::uint16_t((year << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
    dosTime = std::uint16_t((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
}

void ZipWriter::addFolder(const std::string& path, TimeMs time)
{
    Central c;
    c.name = path + "/";
    msToDosTime(time, c.dosDate, c.dosTime);
    c.mode = 040755;
    // Method, CRC and both sizes keep their zero defaults, which describe a stored entry without
    // data.
    add(std::move(c), {});
}

void ZipWriter::addFile(const std::string& path, ByteSpan data, TimeMs time)
{
    if (data.size() > kMax32) fail(fmt::sprintf("'%s' is too large for a ZIP archive", path));
    Central c;
    c.name = path;
    msToDosTime(time, c.dosDate, c.dosTime);
    c.mode = 0100644;
    // The CRC covers the original data, whichever form is stored.
    c.crc = std::uint32_t(crc32(0, data.data(), uInt(data.size())));
    c.size = std::uint32_t(data.size());
    Bytes packed = deflateSmaller(data);
    if (packed.empty()) {
        c.method = kZipStored;
        add(std::move(c), data);
    } else {
        c.method = kZipDeflated;
        add(std::move(c), packed);
    }
}

void ZipWriter::add(Central c, ByteSpan stored)
{
    check(!finished_, "The ZIP archive is already finished");
    if (c.name.size() > std::numeric_limits<std::uint16_t>::max())
        fail(fmt::sprintf("The name '%s' is too long for a ZIP archive", c.name));
    if (written_.size() >= std::numeric_limits<std::uint16_t>::max()) fail("Too many entries for a ZIP archive");
    if (out_.position() > kMax32) fail("The ZIP archive would reach 4 GiB");
    // Offsets are positions in the stream itself, not distances from where this writer began.
    c.offset = std::uint32_t(out_.position());
    c.compressedSize = std::uint32_t(stored.size());
    out_.writeU32(kLocalSignature);
    writeSharedFields(c);
    out_.writeU16(0);  // extra field
    out_.writeText(c.name);
    out_.write(stored);
    written_.push_back(std::move(c));
}

void ZipWriter::writeSharedFields(const Central& c)
{
    // From "version needed" to the name's length, the local header and the central directory
    // header hold the same fields.
    out_.writeU16(kVersionNeeded);
    out_.writeU16(isAscii(c.name) ? 0 : kUtf8Name);
    out_.writeU16(c.method);
    out_.writeU16(c.dosTime);
    out_.writeU16(c.dosDate);
    out_.writeU32(c.crc);
    out_.writeU32(c.compressedSize);
    out_.writeU32(c.size);
    out_.writeU16(std::uint16_t(c.name.size()));
}

void ZipWriter::finish()
{
    check(!finished_, "The ZIP archive is already finished");
    // Set before writing, so a finish that fails midway can't be repeated.
    finished_ = true;
    const std::uint64_t start = out_.position();
    for (const Central& c : written_) {
        out_.writeU32(kCentralSignature);
        out_.writeU16(kVersionMadeBy);
        writeSharedFields(c);
        out_.writeU16(0);  // extra field
        out_.writeU16(0);  // comment
        out_.writeU16(0);  // disk number
        out_.writeU16(0);  // internal attributes
        // The high half holds the Unix mode, as the host byte in kVersionMadeBy announces: a
        // folder's 040755 becomes 0x41ED0000.
        out_.writeU32(c.mode << 16);
        out_.writeU32(c.offset);
        out_.writeText(c.name);
    }
    const std::uint64_t end = out_.position();
    // add checks only where a record starts, so this also catches a last entry that runs past the
    // limit, and it keeps the casts of start and length below lossless.
    if (end > kMax32) fail("The ZIP archive would reach 4 GiB");
    out_.writeU32(kEndSignature);
    out_.writeU16(0);  // this disk
    out_.writeU16(0);  // the disk of the central directory
    out_.writeU16(std::uint16_t(written_.size()));
    out_.writeU16(std::uint16_t(written_.size()));
    out_.writeU32(std::uint32_t(end - start));
    out_.writeU32(std::uint32_t(start));
    out_.writeU16(0);  // comment
}

}  // namespace quill
