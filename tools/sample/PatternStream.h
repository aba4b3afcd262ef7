// A read-only stream of made-up file content, generated on the fly so that a disc image of a
// gigabyte needs no temporary files. Each 2048-byte block starts with pseudo-random bytes and
// ends with zeros; the share of random bytes sets how well the content compresses, like the
// media of a real disc. The same seed always gives the same bytes.
#pragma once

#include "stream/Stream.h"

namespace quill::sample {

class PatternStream : public Stream {
public:
    PatternStream(std::uint64_t length, std::uint64_t seed, double randomShare);

    std::size_t read(MutableByteSpan buffer) override;
    std::uint64_t seek(std::int64_t offset, Origin origin = Origin::Begin) override;
    std::uint64_t position() const override { return pos_; }
    std::uint64_t size() override { return length_; }

private:
    std::uint8_t byteAt(std::uint64_t at) const;

    std::uint64_t length_;
    std::uint64_t seed_;
    std::uint64_t randomBytes_;  // per block
    std::uint64_t pos_ = 0;
};

}  // namespace quill::sample
