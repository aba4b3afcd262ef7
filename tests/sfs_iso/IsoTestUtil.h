// Helpers of the disc-image tests: running peer tools, files on disk, and small CSO files
// built by hand.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "Deflate.h"
#include "RunCommand.h"
#include "base/Bytes.h"

namespace quill::test {

struct ToolResult {
    int status = -1;
    std::string output;
};

// Runs a shell command and returns its exit status and standard output.
inline ToolResult runTool(const std::string& command)
{
    CommandResult r = runOutput(command);
    return {r.status, std::move(r.out)};
}

inline std::string shellQuote(const std::string& s)
{
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

inline Bytes fileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void putFile(const std::filesystem::path& path, ByteSpan data)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

inline Bytes randomBytes(std::size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b) x = std::uint8_t(rng());
    return b;
}

// Text-like bytes that deflate shrinks.
inline Bytes textBytes(std::size_t n, unsigned seed)
{
    static const char* words[] = {"quill ", "disc ", "sector ", "image ", "block ", "PSP ", "\n"};
    std::mt19937 rng(seed);
    Bytes b;
    while (b.size() < n) {
        const char* w = words[rng() % 7];
        b.insert(b.end(), w, w + std::char_traits<char>::length(w));
    }
    b.resize(n);
    return b;
}

// A directory record laid out by hand (ECMA-119 9.1): its length, the both-endian extent and
// data length, the 7-byte date, the folder flag, volume sequence 1 and the name, padded to an
// even length; with `xa`, the 14-byte CD-XA system-use area after it (the attributes of a
// folder or a file, then "XA").
inline Bytes handRecord(const std::string& name, std::uint32_t lba, std::uint32_t length, bool dir,
                        const std::uint8_t date[7], bool xa)
{
    std::size_t n = name.size();
    std::size_t size = 33 + n + (n % 2 == 0 ? 1 : 0) + (xa ? 14 : 0);
    Bytes r(size, 0);
    r[0] = std::uint8_t(size);
    putLe32(&r[2], lba);
    putBe32(&r[6], lba);
    putLe32(&r[10], length);
    putBe32(&r[14], length);
    std::memcpy(&r[18], date, 7);
    r[25] = dir ? 2 : 0;
    putLe16(&r[28], 1);
    putBe16(&r[30], 1);
    r[32] = std::uint8_t(n);
    std::memcpy(&r[33], name.data(), n);
    if (xa) {
        std::uint8_t* area = &r[size - 14];
        area[4] = dir ? 0x8D : 0x0D;
        area[5] = 0x55;
        area[6] = 'X';
        area[7] = 'A';
    }
    return r;
}

// One entry line of `isoinfo -l`: "...  [     26 00]  NAME ". Gives the first sector, the
// flags column and the name; false for every other line.
inline bool parseIsoinfoLine(const std::string& line, std::uint32_t& extent, std::string& flags, std::string& name)
{
    auto open = line.find('['), close = line.find(']');
    if (open == std::string::npos || close == std::string::npos || close < open) return false;
    std::istringstream fields(line.substr(open + 1, close - open - 1));
    unsigned long sector;
    if (!(fields >> sector >> flags)) return false;
    extent = std::uint32_t(sector);
    name = line.substr(close + 1);
    name.erase(0, name.find_first_not_of(' '));
    name.erase(name.find_last_not_of(' ') + 1);
    return !name.empty();
}

// One block of a hand-made CSO: its bytes as they go into the file, and the stored flag.
struct CsoBlock {
    Bytes bytes;
    bool stored = false;
};

// A CSO file: header (magic, header size 0, total, block size, version, alignment), the
// index of plain byte offsets, then the blocks back to back.
inline Bytes makeCso(const std::vector<CsoBlock>& blocks, std::uint64_t total, std::uint32_t blockSize = 2048,
                     std::uint8_t version = 1, std::uint8_t align = 0)
{
    Bytes out(24 + 4 * (blocks.size() + 1), 0);
    std::memcpy(out.data(), "CISO", 4);
    putLe64(out.data() + 8, total);
    putLe32(out.data() + 16, blockSize);
    out[20] = version;
    out[21] = align;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        putLe32(out.data() + 24 + 4 * i, std::uint32_t(out.size()) | (blocks[i].stored ? 0x80000000u : 0));
        out.insert(out.end(), blocks[i].bytes.begin(), blocks[i].bytes.end());
    }
    putLe32(out.data() + 24 + 4 * blocks.size(), std::uint32_t(out.size()));
    return out;
}

// Index entry i of a CSO or ZSO file, and a new offset for it (in index units) that keeps its
// high bit.
inline std::uint32_t csoEntry(const Bytes& file, std::size_t i)
{
    return le32(file.data() + 24 + 4 * i);
}
inline void setCsoOffset(Bytes& file, std::size_t i, std::uint32_t units)
{
    putLe32(file.data() + 24 + 4 * i, (csoEntry(file, i) & 0x80000000u) | units);
}

// A CSO or ZSO file whose block b spans `units` more (in index units) than it did, the later
// blocks' offsets moved along so that none decreases, the file grown to the last of them.
inline Bytes lengthenCsoSpan(Bytes file, std::size_t b, std::uint32_t units)
{
    const std::uint64_t blockSize = le32(file.data() + 16);
    const std::size_t entries = std::size_t((le64(file.data() + 8) + blockSize - 1) / blockSize) + 1;
    const std::uint32_t end = (csoEntry(file, b + 1) & 0x7FFFFFFFu) + units;
    for (std::size_t i = b + 1; i < entries; ++i) setCsoOffset(file, i, std::max(csoEntry(file, i) & 0x7FFFFFFFu, end));
    file.resize(std::max<std::size_t>(file.size(), std::size_t(end) << file[21]));
    return file;
}

}  // namespace quill::test
