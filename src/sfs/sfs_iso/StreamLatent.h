// A read-only stream that opens its real stream on first use: sizing, seeking or reading it
// opens the source, and nothing before. The writer of a new image is handed one per file, so
// that thousands of files are opened one at a time, as they are copied.
#pragma once

#include "stream/Stream.h"

namespace quill {

class StreamLatent : public Stream {
public:
    bool writeable() const override { return false; }

    std::size_t read(MutableByteSpan buffer) override;
    std::uint64_t seek(std::int64_t offset, Origin origin = Origin::Begin) override;
    std::uint64_t position() const override;
    std::uint64_t size() override;
    void close() override;

    // Makes the real stream; called once, on first use.
    virtual StreamPtr create() = 0;
    void ensure();

protected:
    StreamPtr real_;
};

}  // namespace quill
