// Small helpers of the patcher tests: scripts from strings, executables of zeros.
#pragma once

#include <string>

#include "patcher/Patcher.h"
#include "stream/MemoryStream.h"

namespace quill::test {

inline void parseText(Patcher& patcher, const std::string& text)
{
    MemoryStream script(toBytes(text));
    patcher.parse(script);
}

// Parses the script into a new patcher and applies it to `exe`.
inline void patchWith(const std::string& text, MemoryStream& exe)
{
    Patcher patcher;
    parseText(patcher, text);
    patcher.apply(exe);
}

inline std::string hex(const Bytes& bytes, std::size_t at, std::size_t count)
{
    std::string out;
    static const char* digits = "0123456789ABCDEF";
    for (std::size_t i = 0; i < count; ++i) {
        if (i) out += ' ';
        out += digits[bytes[at + i] >> 4];
        out += digits[bytes[at + i] & 15];
    }
    return out;
}

}  // namespace quill::test
