// The codecs of CHD hunks, each named by a four-letter tag in the header's four codec slots:
//
//   "zlib"  raw deflate                "lzma"  raw LZMA without an end mark (lc 3, lp 0, pb 2)
//   "huff"  Huffman-coded bytes        "flac"  FLAC of 16-bit stereo samples (ChdFlac.h)
//   "zstd"  a Zstandard frame
//   "cdzl", "cdlz", "cdzs", "cdfl"     CD frames: sector data and subcode apart (ChdCdCodec.h)
//
// A codec instance keeps its state between hunks and serves one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "base/Bytes.h"

namespace quill {

// What a codec found wrong with a hunk, in a few words ("damaged LZMA data"); the image puts
// the hunk's place in front of them.
class ChdCodecError : public std::runtime_error {
public:
    explicit ChdCodecError(const std::string& what) : std::runtime_error(what) {}
};

class ChdCodec {
public:
    virtual ~ChdCodec() = default;
    // Decodes `in` into exactly out.size() bytes, or fails with ChdCodecError.
    virtual void decode(ByteSpan in, MutableByteSpan out) = 0;
};

constexpr std::uint32_t chdTag(const char (&s)[5])
{
    return std::uint32_t(std::uint8_t(s[0])) << 24 | std::uint32_t(std::uint8_t(s[1])) << 16 |
           std::uint32_t(std::uint8_t(s[2])) << 8 | std::uint32_t(std::uint8_t(s[3]));
}

// The tag as its four letters, or as a number where they are not printable.
std::string chdTagName(std::uint32_t tag);

// Whether quill decodes the codec of this tag.
bool chdCodecKnown(std::uint32_t tag);

// A decoder of the codec for hunks of `hunkBytes` bytes; the tag must be known.
std::unique_ptr<ChdCodec> makeChdCodec(std::uint32_t tag, std::uint32_t hunkBytes);

// The general codecs alone, for the CD codecs' two streams.
std::unique_ptr<ChdCodec> makeZlibCodec();
std::unique_ptr<ChdCodec> makeLzmaCodec(std::uint32_t hunkBytes);
std::unique_ptr<ChdCodec> makeZstdCodec();

}  // namespace quill
