// A CHD file ("MComprHD", version 5) that holds a PSP disc: its hunks are the image's blocks.
// The header (ChdHeader.h) gives the hunk size and four codecs (ChdCodec.h), the map (ChdMap.h)
// where each hunk is, and the metadata the layout of the sectors: a DVD or raw image holds the
// 2048-byte sectors one after another; a CD image holds frames of 2352 + 96 bytes, whose user
// bytes are a MODE1 sector (2048 bytes at its start) or a raw MODE1 sector (2048 bytes after
// its 16-byte sync and header). Every coded or stored hunk's CRC-16 is checked as it is read.
#pragma once

#include <vector>

#include "BlockImage.h"
#include "ChdHeader.h"
#include "ChdMap.h"

namespace quill {

class ChdImage : public BlockImage {
public:
    // Reads the header, the metadata and the map from the start of the source, trusting no
    // number of them.
    static std::shared_ptr<ChdImage> open(StreamPtr source);

    std::unique_ptr<BlockDecoder> decoder() const override;

    const ChdHeader& header() const { return header_; }
    const ChdLayout& layout() const { return layout_; }
    const std::vector<ChdMetadata>& metadata() const { return metadata_; }
    const std::vector<ChdHunk>& map() const { return map_; }

private:
    class Decoder;
    ChdImage(StreamPtr source, ChdHeader header, std::vector<ChdMetadata> metadata, ChdLayout layout,
             std::vector<ChdHunk> map, std::uint32_t blockSize);

    ChdHeader header_;
    std::vector<ChdMetadata> metadata_;
    ChdLayout layout_;
    std::vector<ChdHunk> map_;
};

}  // namespace quill
