// Small crafted files that claim huge contents, each given to the command that reads it: every
// one is refused with its limit in the message, quickly, and no run of the program comes near a
// gigabyte of memory (the children's peak, as the system counts it, is checked after each run).
#include <zlib.h>

#include <cstring>
#include <filesystem>

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include "RunProgram.h"
#include "TestUtil.h"
#include "base/Bytes.h"
#include "stream/FileStream.h"

using namespace quill;
using namespace quill::test;

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;

// `size` zero bytes as raw deflate, made a MiB at a time: a bomb of a thousandfold.
Bytes deflatedZeros(std::uint64_t size)
{
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    const Bytes zeros(kMiB, 0);
    Bytes out;
    std::uint8_t buffer[65536];
    for (std::uint64_t left = size;;) {
        const std::size_t n = std::size_t(std::min<std::uint64_t>(left, kMiB));
        left -= n;
        z.next_in = const_cast<Bytef*>(zeros.data());
        z.avail_in = uInt(n);
        const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        int result;
        do {
            z.next_out = buffer;
            z.avail_out = sizeof buffer;
            result = deflate(&z, flush);
            out.insert(out.end(), buffer, buffer + (sizeof buffer - z.avail_out));
        } while (z.avail_out == 0);
        if (left == 0 && result == Z_STREAM_END) break;
    }
    deflateEnd(&z);
    return out;
}

// A ZIP of one local record (the reader goes front to back, no central directory needed).
Bytes zipOf(const std::string& name, std::uint16_t method, const Bytes& data, std::uint32_t size)
{
    Bytes out(30, 0);
    std::memcpy(out.data(), "PK\3\4", 4);
    putLe16(out.data() + 4, 20);                           // version needed
    putLe16(out.data() + 8, method);                       // method
    putLe32(out.data() + 18, std::uint32_t(data.size()));  // compressed size
    putLe32(out.data() + 22, size);                        // uncompressed size
    putLe16(out.data() + 26, std::uint16_t(name.size()));
    // Appended byte by byte: g++ 12 warns wrongly about vector::insert here.
    for (char c : name) out.push_back(std::uint8_t(c));
    for (std::uint8_t b : data) out.push_back(b);
    return out;
}

void putBe32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (24 - 8 * i));
}

// A PNG of the given size whose only data is a little zlib stream: the header alone decides.
Bytes pngOf(std::uint32_t width, std::uint32_t height)
{
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    auto chunk = [&out](const char* type, Bytes data) {
        Bytes c(8);
        putBe32(c.data(), std::uint32_t(data.size()));
        std::memcpy(c.data() + 4, type, 4);
        c.insert(c.end(), data.begin(), data.end());
        const std::uint32_t crc = std::uint32_t(crc32(0, c.data() + 4, uInt(c.size() - 4)));
        c.resize(c.size() + 4);
        putBe32(c.data() + c.size() - 4, crc);
        out.insert(out.end(), c.begin(), c.end());
    };
    Bytes ihdr(13, 0);
    putBe32(ihdr.data(), width);
    putBe32(ihdr.data() + 4, height);
    ihdr[8] = 8;  // bits per sample
    ihdr[9] = 6;  // RGBA
    chunk("IHDR", ihdr);
    chunk("IDAT", {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
    chunk("IEND", {});
    return out;
}

// A BMP of the given size coded as 8-bit run-length data of two-byte runs: 4 MB of them stand
// for 4 GiB of pixels.
Bytes rleBmpOf(std::int32_t width, std::int32_t height, std::size_t runs)
{
    const std::uint32_t offset = 14 + 40 + 1024;
    Bytes out(offset, 0);
    out[0] = 'B';
    out[1] = 'M';
    putLe32(out.data() + 2, std::uint32_t(offset + 2 * runs));
    putLe32(out.data() + 10, offset);
    std::uint8_t* h = out.data() + 14;
    putLe32(h, 40);  // header size
    putLe32(h + 4, std::uint32_t(width));
    putLe32(h + 8, std::uint32_t(height));
    putLe16(h + 12, 1);                        // planes
    putLe16(h + 14, 8);                        // bits per pixel
    putLe32(h + 16, 1);                        // RLE8
    putLe32(h + 20, std::uint32_t(2 * runs));  // data size
    putLe32(h + 32, 256);                      // colours used
    for (std::size_t i = 0; i < runs; ++i) {
        out.push_back(0xFF);  // 255 pixels of colour 0
        out.push_back(0);
    }
    return out;
}

// A greyscale PSD of the given size in PackBits rows of one run each: 16383 x 16383 pixels from a
// few megabytes.
Bytes psdOf(std::uint32_t width, std::uint32_t height)
{
    Bytes out = toBytes("8BPS");
    auto be16 = [&out](std::uint16_t v) {
        out.push_back(std::uint8_t(v >> 8));
        out.push_back(std::uint8_t(v));
    };
    auto be32 = [&out, &be16](std::uint32_t v) {
        be16(std::uint16_t(v >> 16));
        be16(std::uint16_t(v));
    };
    be16(1);  // version
    out.resize(out.size() + 6, 0);
    be16(1);  // channels
    be32(height);
    be32(width);
    be16(8);  // bits per channel
    be16(1);  // greyscale
    be32(0);  // colour mode data
    be32(0);  // image resources
    be32(0);  // layers
    be16(1);  // PackBits
    const std::size_t runs = (width + 127) / 128;
    for (std::uint32_t y = 0; y < height; ++y) be16(std::uint16_t(2 * runs));
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::size_t r = 0; r < runs; ++r) {
            out.push_back(0x81);  // 128 copies of the next byte
            out.push_back(0);
        }
    return out;
}

// The largest resident size any child of this process has had, in bytes.
std::uint64_t childrenPeak()
{
#ifdef _WIN32
    return 0;
#else
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return std::uint64_t(usage.ru_maxrss) * 1024;
#endif
}

struct Bomb {
    const char* name;
    std::vector<std::string> args;  // after the program; "@" stands for the file
    std::string message;            // what standard error must hold
};

}  // namespace

TEST(Limits, CraftedFilesAreRefusedWithTheirLimitInBoundedMemory)
{
    TempDir tmp;
    const std::string pictureLimit = "more than quill reads of a picture (16384 a side, 16777216 in all)";
    // A sparse file: it claims gigabytes and holds none.
    auto sparse = [&tmp](const std::string& name, std::uint64_t size) {
        FileStream f(tmp.file(name), FileMode::WriteNew);
        f.seek(std::int64_t(size - 1));
        f.write(Bytes{0});
        f.close();
        return tmp.file(name);
    };

    writeWholeFile(tmp.file("bomb.zip"), zipOf("bomb", 8, deflatedZeros(1536 * kMiB), std::uint32_t(1536 * kMiB)));
    ASSERT_LT(std::filesystem::file_size(tmp.path() / "bomb.zip"), 2 * kMiB);
    writeWholeFile(tmp.file("claims.zip"), zipOf("big", 8, deflatedZeros(4 * kMiB), 0xFFFFFFFFu));
    writeWholeFile(tmp.file("square.png"), pngOf(16384, 16384));
    writeWholeFile(tmp.file("row.png"), pngOf(1u << 28, 1));
    writeWholeFile(tmp.file("runs.bmp"), rleBmpOf(65536, 65536, 2000000));
    writeWholeFile(tmp.file("layers.psd"), psdOf(16383, 16383));
    const std::string po = sparse("huge.po", 3ull << 30);
    std::filesystem::create_directories(tmp.path() / "patch" / "update");
    sparse("patch/update/big.bin", 10ull << 30);

    const Bomb bombs[] = {
        {"deflate bomb",
         {"zip", "cat", tmp.file("bomb.zip"), "bomb"},
         "'/bomb' is 1610612736 bytes, more than the 67108864 bytes quill reads of one file"},
        {"entry claiming 4 GiB",
         {"zip", "cat", tmp.file("claims.zip"), "big"},
         "'/big' is 4294967295 bytes, more than the 67108864 bytes quill reads of one file"},
        {"16384 x 16384 PNG",
         {"img", "info", tmp.file("square.png")},
         "The PNG picture is 16384x16384 pixels, " + pictureLimit},
        {"2^28 x 1 PNG",
         {"img", "info", tmp.file("row.png")},
         "The PNG picture is 268435456x1 pixels, " + pictureLimit},
        {"BMP run-length bomb",
         {"img", "info", tmp.file("runs.bmp")},
         "The BMP picture is 65536x65536 pixels, " + pictureLimit},
        {"PSD of PackBits runs",
         {"img", "info", tmp.file("layers.psd")},
         "The PSD picture is 16383x16383 pixels, " + pictureLimit},
        {"3 GiB PO",
         {"texts", "build", po, tmp.file("out.bin")},
         "'" + po + "' is 3221225472 bytes, more than the 16777216 bytes quill reads of a PO file"},
        {"10 GiB file in a patch folder",
         {"pack", tmp.file("patch"), tmp.file("out.zip")},
         "is 10737418240 bytes, more than the 67108864 bytes quill reads of one file"},
    };
    for (const Bomb& bomb : bombs) {
        SCOPED_TRACE(bomb.name);
        std::vector<std::string> argv = {QUILL_EXE};
        argv.insert(argv.end(), bomb.args.begin(), bomb.args.end());
        ProgramResult r = runProgram(argv);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find(bomb.message), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("bad_alloc"), std::string::npos) << r.err;
        EXPECT_LT(childrenPeak(), 1024 * kMiB);
    }
    EXPECT_FALSE(std::filesystem::exists(tmp.path() / "out.bin"));
    EXPECT_FALSE(std::filesystem::exists(tmp.path() / "out.zip"));
}
