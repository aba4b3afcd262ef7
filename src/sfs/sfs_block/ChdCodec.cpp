#include "ChdCodec.h"

#include <lzma.h>
#include <zlib.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <fmt/printf.h>

#include "ChdCdCodec.h"
#include "ChdFlac.h"
#include "ChdHuffman.h"

namespace quill {

namespace {

// Raw deflate, a complete stream that makes the hunk exactly.
class ZlibCodec : public ChdCodec {
public:
    ZlibCodec()
    {
        if (inflateInit2(&zs_, -MAX_WBITS) != Z_OK) throw ChdCodecError("zlib cannot start");
    }
    ~ZlibCodec() override { inflateEnd(&zs_); }

    void decode(ByteSpan in, MutableByteSpan out) override
    {
        inflateReset(&zs_);
        zs_.next_in = const_cast<std::uint8_t*>(in.data());
        zs_.avail_in = uInt(in.size());
        zs_.next_out = out.data();
        zs_.avail_out = uInt(out.size());
        const int code = inflate(&zs_, Z_FINISH);
        if (code == Z_STREAM_END && zs_.avail_out == 0) return;
        if (code == Z_STREAM_END) throw ChdCodecError("its deflate data ends early");
        if (code == Z_BUF_ERROR && zs_.avail_out == 0) throw ChdCodecError("its deflate data holds more than a hunk");
        if (code == Z_BUF_ERROR) throw ChdCodecError("its deflate data ends early");
        throw ChdCodecError(fmt::sprintf("damaged deflate data (%s)", zs_.msg ? zs_.msg : zError(code)));
    }

private:
    z_stream zs_{};
};

// The properties of chdman's LZMA are not in the file: they are those of the LZMA SDK's level 9
// for a hunk, whose dictionary is the hunk rounded up to 2 or 3 times a power of two (4 KiB at
// least). lc 3, lp 0 and pb 2 are that level's. The stream has no end mark; its end is the hunk's.
class LzmaCodec : public ChdCodec {
public:
    explicit LzmaCodec(std::uint32_t hunkBytes)
    {
        lzma_lzma_preset(&options_, 9);
        std::uint32_t dict = 64u << 20;
        for (int i = 11; i <= 30; ++i) {
            if (hunkBytes <= (2u << i)) {
                dict = 2u << i;
                break;
            }
            if (hunkBytes <= (3u << i)) {
                dict = 3u << i;
                break;
            }
        }
        options_.dict_size = std::min<std::uint32_t>(dict, 64u << 20);
        options_.lc = 3;
        options_.lp = 0;
        options_.pb = 2;
    }
    ~LzmaCodec() override { lzma_end(&stream_); }

    void decode(ByteSpan in, MutableByteSpan out) override
    {
        // LZMA1EXT knows the plain size, so that the stream's end needs no mark; a mark is
        // allowed, since a writer may end its streams with one.
        options_.ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
        options_.ext_size_low = std::uint32_t(out.size());
        options_.ext_size_high = 0;
        lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &options_}, {LZMA_VLI_UNKNOWN, nullptr}};
        if (lzma_raw_decoder(&stream_, filters) != LZMA_OK) throw ChdCodecError("LZMA cannot start");
        stream_.next_in = in.data();
        stream_.avail_in = in.size();
        stream_.next_out = out.data();
        stream_.avail_out = out.size();
        const lzma_ret code = lzma_code(&stream_, LZMA_FINISH);
        if (code == LZMA_STREAM_END && stream_.avail_out == 0) return;
        if (code == LZMA_BUF_ERROR || code == LZMA_STREAM_END) throw ChdCodecError("its LZMA data ends early");
        throw ChdCodecError("damaged LZMA data");
    }

private:
    lzma_options_lzma options_{};
    lzma_stream stream_ = LZMA_STREAM_INIT;
};

// One Zstandard frame.
class ZstdCodec : public ChdCodec {
public:
    ZstdCodec() : context_(ZSTD_createDCtx())
    {
        if (!context_) throw ChdCodecError("Zstandard cannot start");
    }
    ~ZstdCodec() override { ZSTD_freeDCtx(context_); }

    void decode(ByteSpan in, MutableByteSpan out) override
    {
        const std::size_t got = ZSTD_decompressDCtx(context_, out.data(), out.size(), in.data(), in.size());
        if (ZSTD_isError(got)) {
            if (ZSTD_getErrorCode(got) == ZSTD_error_dstSize_tooSmall)
                throw ChdCodecError("its Zstandard data holds more than a hunk");
            throw ChdCodecError(fmt::sprintf("damaged Zstandard data (%s)", ZSTD_getErrorName(got)));
        }
        if (got != out.size()) throw ChdCodecError("its Zstandard data ends early");
    }

private:
    ZSTD_DCtx* context_;
};

class HuffCodec : public ChdCodec {
public:
    void decode(ByteSpan in, MutableByteSpan out) override { decodeChdHuffman(in, out); }
};

}  // namespace

std::string chdTagName(std::uint32_t tag)
{
    std::string name;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = char(tag >> shift);
        if (c < 0x20 || c > 0x7e) return fmt::sprintf("0x%08x", tag);
        name += c;
    }
    return name;
}

bool chdCodecKnown(std::uint32_t tag)
{
    for (std::uint32_t known : {chdTag("zlib"), chdTag("lzma"), chdTag("huff"), chdTag("flac"), chdTag("zstd"),
                                chdTag("cdzl"), chdTag("cdlz"), chdTag("cdzs"), chdTag("cdfl")})
        if (tag == known) return true;
    return false;
}

std::unique_ptr<ChdCodec> makeZlibCodec()
{
    return std::make_unique<ZlibCodec>();
}
std::unique_ptr<ChdCodec> makeLzmaCodec(std::uint32_t hunkBytes)
{
    return std::make_unique<LzmaCodec>(hunkBytes);
}
std::unique_ptr<ChdCodec> makeZstdCodec()
{
    return std::make_unique<ZstdCodec>();
}

std::unique_ptr<ChdCodec> makeChdCodec(std::uint32_t tag, std::uint32_t hunkBytes)
{
    if (tag == chdTag("zlib")) return makeZlibCodec();
    if (tag == chdTag("lzma")) return makeLzmaCodec(hunkBytes);
    if (tag == chdTag("zstd")) return makeZstdCodec();
    if (tag == chdTag("huff")) return std::make_unique<HuffCodec>();
    if (tag == chdTag("flac")) return makeFlacCodec();
    // The CD codecs' sector data goes through a codec for that part of the hunk alone.
    const std::uint32_t sectors = hunkBytes / kCdFrameBytes * kCdSectorBytes;
    if (tag == chdTag("cdzl")) return std::make_unique<ChdCdCodec>(makeZlibCodec(), makeZlibCodec());
    if (tag == chdTag("cdlz")) return std::make_unique<ChdCdCodec>(makeLzmaCodec(sectors), makeZlibCodec());
    if (tag == chdTag("cdzs")) return std::make_unique<ChdCdCodec>(makeZstdCodec(), makeZstdCodec());
    if (tag == chdTag("cdfl")) return makeCdFlacCodec();
    throw ChdCodecError(fmt::sprintf("unknown codec %s", chdTagName(tag)));
}

}  // namespace quill
