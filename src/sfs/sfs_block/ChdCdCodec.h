// The CD codecs of CHD ("cdzl", "cdlz", "cdzs"): a hunk of CD frames, each 2352 bytes of sector
// and 96 of subcode, is coded as two streams, all the sectors' bytes through the base codec and
// all the subcode through a second one. A MODE1 sector whose sync and error-correction codes
// were valid is stored without them (a bit per frame says which), and they are made again here,
// since the hunk's CRC covers them. The stream starts with that bitmap and the base stream's
// length (2 bytes, 3 for hunks of 64 KiB and more), big-endian.
#pragma once

#include <memory>

#include "ChdCodec.h"

namespace quill {

constexpr std::uint32_t kCdSectorBytes = 2352;
constexpr std::uint32_t kCdSubcodeBytes = 96;
constexpr std::uint32_t kCdFrameBytes = kCdSectorBytes + kCdSubcodeBytes;

class ChdCdCodec : public ChdCodec {
public:
    ChdCdCodec(std::unique_ptr<ChdCodec> base, std::unique_ptr<ChdCodec> subcode)
        : base_(std::move(base)), subcode_(std::move(subcode))
    {
    }
    void decode(ByteSpan in, MutableByteSpan out) override;

private:
    std::unique_ptr<ChdCodec> base_;
    std::unique_ptr<ChdCodec> subcode_;
    Bytes buffer_;
};

// Puts back the sync pattern and the P and Q error-correction bytes of a MODE1 sector of 2352
// bytes whose header, data and EDC are in place (ECMA-130, annex A).
void restoreCdSectorEcc(std::uint8_t* sector);

// Moves the frames of `frames` CD frames apart into their sectors, then their subcodes, as the
// CD codecs code them (splitCdFrames), or back (joinCdFrames).
void splitCdFrames(const std::uint8_t* frames, std::uint32_t count, std::uint8_t* out);
void joinCdFrames(const std::uint8_t* split, std::uint32_t count, std::uint8_t* frames);

}  // namespace quill
