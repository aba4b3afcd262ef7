// Helpers of the disc-image tests: running peer tools, files on disk, and small CSO files
// built by hand.
#pragma once

#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "stream/Bytes.h"

namespace quill::test {

struct ToolResult {
    int status = -1;
    std::string output;
};

// Runs a shell command and returns its exit status and standard output.
inline ToolResult runTool(const std::string& command)
{
    ToolResult r;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return r;
    char chunk[65536];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) r.output.append(chunk, n);
    int status = ::pclose(pipe);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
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

inline Bytes rawDeflate(ByteSpan data, int level = 9)
{
    z_stream zs{};
    deflateInit2(&zs, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    Bytes out(data.size() * 2 + 64);
    zs.next_in = const_cast<std::uint8_t*>(data.data());
    zs.avail_in = uInt(data.size());
    zs.next_out = out.data();
    zs.avail_out = uInt(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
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

}  // namespace quill::test
