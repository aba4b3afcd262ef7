// One zlib inflater, kept for many blocks of a compressed image: each block is a complete
// deflate stream of its own (raw, or with the two-byte zlib header) that must fill its output
// exactly. The state is set up on the first block and reset for every other one.
#pragma once

#include <zlib.h>

#include <cstdint>

#include "stream/Bytes.h"

namespace quill {

class Inflater {
public:
    // windowBits as zlib takes them: -15 for raw deflate, 15 for a zlib stream.
    explicit Inflater(int windowBits) : windowBits_(windowBits) {}
    ~Inflater();
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    struct Result {
        int code = Z_OK;           // zlib's result of the one inflate call
        const char* message = "";  // zlib's message for it, never null
        std::size_t produced = 0;  // bytes written to the output
    };

    // Inflates `in` into `out` in one call. Data after the end of the stream is left unread.
    // Failing to set up the state throws "defalteInit : <zlib's message>".
    Result inflateBlock(ByteSpan in, MutableByteSpan out);

private:
    int windowBits_;
    z_stream zs_{};
    bool ready_ = false;
};

}  // namespace quill
