#include "StringProcessor.h"

#include "sstring/sstring.h"

namespace quill {

std::string StringProcessor::process(std::string_view text) const
{
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        char32_t c = decodeUtf8(text, pos);
        auto it = mapping_.find(c);
        if (it != mapping_.end())
            out += it->second;
        else
            appendUtf8(out, c);
    }
    return out;
}

}  // namespace quill
