// lzma_decode against the LZMA_Alone conformance files of XZ Utils and hand-made headers.
#include <gtest/gtest.h>

#include "TestUtil.h"
#include "sfs/sfs_zip/lzma_decode.h"
#include "stream/FileStream.h"

using namespace quill;
using namespace quill::test;

TEST(LzmaDecode, ConformanceFiles)
{
    REQUIRE_CORPUS();
    const std::string dir = (corpusDir() / "lzma-alone").string();
    // "good" files decode to the 13 bytes below; "bad" ones end in the decoder's error. The
    // unknown-size files carry all-ones sizes, whose low half is far above the output limit.
    struct Case {
        const char* file;
        const char* message;  // null: decodes
    } cases[] = {
        {"good-known_size-without_eopm.lzma", nullptr},
        {"good-known_size-with_eopm.lzma", nullptr},
        {"good-unknown_size-with_eopm.lzma", "Too big output 4294967295"},
        {"bad-unknown_size-without_eopm.lzma", "Too big output 4294967295"},
        {"bad-too_big_size-with_eopm.lzma", "Can't decode buffer 9"},
        {"bad-too_small_size-without_eopm-1.lzma", "Can't decode buffer 9"},
        {"bad-too_small_size-without_eopm-2.lzma", "Can't decode buffer 9"},
        {"bad-too_small_size-without_eopm-3.lzma", "Can't decode buffer 9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Bytes input = readWholeFile(dir + "/" + c.file);
        if (c.message)
            EXPECT_THROW_MSG(lzma_decode(input, kLzmaSizeFromHeader), c.message);
        else
            EXPECT_EQ(lzma_decode(input, kLzmaSizeFromHeader), toBytes("Hello\nWorld!\n"));
    }
}

TEST(LzmaDecode, SizeGivenByTheCaller)
{
    REQUIRE_CORPUS();
    Bytes input = readWholeFile((corpusDir() / "lzma-alone/good-known_size-without_eopm.lzma").string());
    // Without the 8-byte size field the stream follows the properties directly.
    Bytes raw(input.begin(), input.begin() + 5);
    raw.insert(raw.end(), input.begin() + 13, input.end());
    EXPECT_EQ(lzma_decode(raw, 13), toBytes("Hello\nWorld!\n"));
    EXPECT_THROW_MSG(lzma_decode(raw, 12), "Can't decode buffer 9");
    EXPECT_THROW_MSG(lzma_decode(raw, 14), "Can't decode buffer 9");
    EXPECT_THROW_MSG(lzma_decode(ByteSpan(raw).first(raw.size() - 2), 13), "Can't decode buffer 9");

    // A dictionary size of 4 GiB in the header is not allocated: the output is smaller.
    raw[1] = raw[2] = raw[3] = raw[4] = 0xff;
    EXPECT_EQ(lzma_decode(raw, 13), toBytes("Hello\nWorld!\n"));
}

TEST(LzmaDecode, Headers)
{
    EXPECT_THROW_MSG(lzma_decode(Bytes{0x5d, 0, 0}, 1), "Invalid LZMA header");
    EXPECT_THROW_MSG(lzma_decode(Bytes{225, 0, 0, 1, 0, 0}, 1), "Invalid LZMA header");
    // The 13-byte header is needed when the size is to be read from it.
    EXPECT_THROW_MSG(lzma_decode(Bytes{0x5d, 0, 0, 1, 0, 13, 0, 0}, kLzmaSizeFromHeader), "Invalid LZMA header");
    EXPECT_THROW_MSG(lzma_decode(Bytes{0x5d, 0, 0, 1, 0, 0}, kLzmaMaxOutput + 1), "Too big output 67108865");
}
