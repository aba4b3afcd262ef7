// A CSO file ("CISO"): the image cut into equal blocks, each coded on its own, with an index of
// block offsets (see CsoHeader.h) that reaches any byte by decoding one block. Versions 0 and 1
// are one layout: a block is stored when its index entry has the high bit, raw deflate
// otherwise. In version 2 a span of at least the block's length is stored and a shorter one is
// compressed: LZ4 (raw block format) when the entry has the high bit, raw deflate otherwise.
// ZsoImage reads the same layout with LZ4 in place of deflate.
#pragma once

#include <vector>

#include "BlockImage.h"
#include "CsoHeader.h"

namespace quill {

class CsoImage : public BlockImage {
public:
    // Reads the header and the index from the source's current position, trusting no number
    // of them. The source stays open and belongs to the caller as much as to the image.
    static std::shared_ptr<CsoImage> open(StreamPtr source);

    std::unique_ptr<BlockDecoder> decoder() const override;

    const CsoHeader& header() const { return header_; }
    const std::vector<std::uint32_t>& index() const { return index_; }
    // File offset of index entry i: its low 31 bits shifted left by the index shift.
    std::uint64_t offset(std::size_t i) const
    {
        return std::uint64_t(index_[i] & CsoHeader::kOffsetMask) << header_.align;
    }

    enum class Coding { Stored, Deflate, Lz4 };
    // How block b is coded.
    virtual Coding coding(std::uint64_t b) const;

protected:
    struct Parsed {
        CsoHeader header;
        std::vector<std::uint32_t> index;
    };
    // Reads a header with the given magic and the index that follows it, with every check
    // but the version's; `name` ("CSO", "ZSO") goes into the messages.
    static Parsed parse(Stream& source, const char* magic, const char* name);
    CsoImage(StreamPtr source, Parsed parsed, const char* name);

private:
    class Decoder;

    CsoHeader header_;
    std::vector<std::uint32_t> index_;
};

}  // namespace quill
