// Small builders for ZIP archives made byte by byte, and helpers shared by the ZIP tests.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>

#include "Deflate.h"
#include "base/Bytes.h"
#include "sfs/sfs_zip/ZipArchive.h"
#include "stream/FileStream.h"
#include "stream/MemoryStream.h"

namespace quill::test {

// One local file record: signature, the 26 header bytes, the name, then `data` as it is.
struct LocalRecord {
    std::string name{};
    std::uint16_t method = 0;
    std::uint16_t flags = 0;
    Bytes data{};
    std::uint32_t uncompressedSize = 0;
    std::uint16_t dosDate = 0;
    std::uint16_t dosTime = 0;
    // When set, the compressed size written instead of data.size().
    std::int64_t compressedSize = -1;
    std::int64_t nameLength = -1;

    Bytes bytes() const
    {
        Bytes out(30, 0);
        out[0] = 'P';
        out[1] = 'K';
        out[2] = 3;
        out[3] = 4;
        std::uint8_t* h = out.data() + 4;
        putLe16(h + 0, 20);       // version needed
        putLe16(h + 2, flags);    // general purpose flags
        putLe16(h + 4, method);   // compression method
        putLe16(h + 6, dosTime);  // DOS time
        putLe16(h + 8, dosDate);  // DOS date
        putLe32(h + 10, 0);       // CRC-32, never checked
        putLe32(h + 14, std::uint32_t(compressedSize >= 0 ? compressedSize : std::int64_t(data.size())));
        putLe32(h + 18, uncompressedSize);
        putLe16(h + 22, std::uint16_t(nameLength >= 0 ? nameLength : std::int64_t(name.size())));
        putLe16(h + 24, 0);  // extra field length
        // Appended byte by byte: g++ 12 warns wrongly about vector::insert here.
        for (char c : name) out.push_back(std::uint8_t(c));
        for (std::uint8_t b : data) out.push_back(b);
        return out;
    }
};

inline Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The end-of-central-directory record with `commentLength` and the comment that follows.
inline Bytes endRecord(std::uint16_t commentLength, const std::string& comment)
{
    Bytes out(22, 0);
    out[0] = 'P';
    out[1] = 'K';
    out[2] = 5;
    out[3] = 6;
    putLe16(out.data() + 4 + 16, commentLength);
    for (char c : comment) out.push_back(std::uint8_t(c));
    return out;
}

inline std::shared_ptr<ZipArchive> archiveOf(const Bytes& bytes)
{
    return std::make_shared<ZipArchive>(std::make_shared<MemoryStream>(bytes));
}

inline std::shared_ptr<ZipArchive> archiveFile(const std::string& path)
{
    return std::make_shared<ZipArchive>(std::make_shared<FileStream>(path, FileMode::Read));
}

// Runs a shell command quietly; true when it succeeded.
inline bool run(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace quill::test
