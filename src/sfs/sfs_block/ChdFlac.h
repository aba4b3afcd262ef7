// The FLAC codecs of CHD. A hunk is 16-bit stereo samples at 44.1 kHz, coded as FLAC frames
// without the stream's header: the block size, which the header would carry, follows from the
// hunk's size (a quarter of its bytes, halved until it is at most 2048 samples, or 2352 for CD
// frames). "flac" starts with 'L' or 'B' for little- or big-endian samples; "cdfl" codes the
// sectors of CD frames as big-endian samples and their subcode with deflate after them.
#pragma once

#include <memory>

#include "ChdCodec.h"

namespace quill {

std::unique_ptr<ChdCodec> makeFlacCodec();
std::unique_ptr<ChdCodec> makeCdFlacCodec();

// The FLAC block size for a hunk (or a CD hunk's sectors) of `bytes` bytes.
std::uint32_t chdFlacBlockSize(std::uint32_t bytes, std::uint32_t limit);

}  // namespace quill
