// A big-endian reader over a stream, as Photoshop documents store their numbers.
#pragma once

#include <string>

#include "stream/Stream.h"

namespace quill {

// A rectangle as PSD stores it (top, left, bottom, right), given as position and size.
struct PSDRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

class PSDReader {
public:
    explicit PSDReader(StreamPtr source) : source_(std::move(source)) {}
    virtual ~PSDReader() = default;

    std::uint8_t u8();
    std::int8_t s8() { return std::int8_t(u8()); }
    std::uint16_t u16();
    std::int16_t s16() { return std::int16_t(u16()); }
    std::uint32_t u32();
    std::int32_t s32() { return std::int32_t(u32()); }
    std::string string(std::size_t n);
    // A string preceded by its 16-bit length.
    std::string string16() { return string(u16()); }
    PSDRect rect();
    // Skips filler bytes until the position is a multiple of n.
    void align(std::uint64_t n);
    void skip(std::uint64_t n) { source_->seek(std::int64_t(n), Origin::Current); }

    std::uint64_t position() const { return source_->position(); }
    std::uint64_t size() const { return source_->size(); }
    // Bytes between the position and the end of what is really there.
    std::uint64_t remaining() const;
    void seek(std::uint64_t position) { source_->seek(std::int64_t(position)); }
    Stream& stream() { return *source_; }
    const StreamPtr& source() const { return source_; }

private:
    StreamPtr source_;
};

}  // namespace quill
