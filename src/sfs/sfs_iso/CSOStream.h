// A CSO file ("CISO" version 1) read as the plain disc image it holds. The image is cut into
// equal blocks, each compressed on its own with raw deflate or stored as it is; an index of
// block offsets (see CsoHeader.h) reaches any byte by decompressing one block. The stream
// keeps exactly one decompressed block and decompresses a block only when the read position
// moves into a different one. Read only; seekable.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "CsoHeader.h"
#include "stream/Stream.h"

namespace quill {

class CSOStream : public Stream {
public:
    // Reads the header and the index from the source's current position. The source stays
    // open and belongs to the caller as much as to this stream.
    explicit CSOStream(StreamPtr source);
    ~CSOStream() override;
    CSOStream(const CSOStream&) = delete;
    CSOStream& operator=(const CSOStream&) = delete;

    bool writeable() const override { return false; }

    // Never returns fewer bytes than asked, except 0 at or past the end of the image: a read
    // that runs beyond the last block fails with "Invalid CSO sector".
    std::size_t read(MutableByteSpan buffer) override;
    void write(ByteSpan data) override;
    std::uint64_t seek(std::int64_t offset, Origin origin = Origin::Begin) override;
    std::uint64_t position() const override { return pos_; }
    std::uint64_t size() override { return header_.total_bytes; }

    virtual std::uint64_t block_count() const { return index_.size() - 1; }
    virtual void load_block(std::uint64_t b);

    const CsoHeader& header() const { return header_; }
    const std::vector<std::uint32_t>& index() const { return index_; }

private:
    struct Inflater;

    CsoHeader header_;
    std::vector<std::uint32_t> index_;
    std::optional<std::uint64_t> cached_block_;
    Bytes block_buffer_;
    Bytes compressed_;
    StreamPtr source_;
    std::unique_ptr<Inflater> inflater_;
    std::uint64_t pos_ = 0;
};

}  // namespace quill
