// Codes one hunk of a DVD CHD as chdman does: with each of the codecs lzma, zlib, huff and flac
// (in the header's slot order), keeping the smallest result, or the hunk as it is when none is
// smaller. Each codec's output is what chdman's decoders take: raw deflate; raw LZMA without an
// end mark, with the properties the reader derives from the hunk size; the Huffman code of
// ChdHuffman.h; FLAC frames without the stream header, after 'L' or 'B'. One encoder serves one
// thread.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "base/Bytes.h"

namespace quill {

class ChdHunkEncoder {
public:
    static constexpr std::array<std::uint32_t, 4> kCodecs = {0x6c7a6d61 /* lzma */, 0x7a6c6962 /* zlib */,
                                                             0x68756666 /* huff */, 0x666c6163 /* flac */};

    explicit ChdHunkEncoder(std::uint32_t hunkBytes);
    ~ChdHunkEncoder();
    ChdHunkEncoder(const ChdHunkEncoder&) = delete;
    ChdHunkEncoder& operator=(const ChdHunkEncoder&) = delete;

    // The codec slot that won (0 to 3), its bytes in `out`; -1 when the hunk is best stored.
    int encode(ByteSpan hunk, Bytes& out);

private:
    class Flac;
    bool lzma(ByteSpan hunk, Bytes& out);
    bool zlib(ByteSpan hunk, Bytes& out);

    struct Streams;
    std::uint32_t hunkBytes_;
    std::unique_ptr<Streams> streams_;
    std::unique_ptr<Flac> flac_;
    Bytes trial_;
};

}  // namespace quill
