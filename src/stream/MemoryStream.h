// A growable stream over a byte array held in memory.
#pragma once

#include "Stream.h"

namespace quill {

// Keeps the whole content in one array with a single position for reading and writing. Writes past
// the end enlarge the array; data() gives direct access to it and leaves the position as it is.
class MemoryStream : public Stream {
public:
    MemoryStream() = default;
    explicit MemoryStream(Bytes data) : data_(std::move(data)) {}

    bool writeable() const override { return true; }

    std::size_t read(MutableByteSpan buffer) override;
    void write(ByteSpan data) override;
    std::uint64_t seek(std::int64_t offset, Origin origin = Origin::Begin) override;
    std::uint64_t position() const override { return pos_; }
    std::uint64_t size() override { return data_.size(); }

    const Bytes& data() const { return data_; }
    Bytes& data() { return data_; }

private:
    Bytes data_;
    std::uint64_t pos_ = 0;
};

}  // namespace quill
