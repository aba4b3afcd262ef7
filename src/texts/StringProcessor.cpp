#include "StringProcessor.h"

#include <array>

#include <fmt/printf.h>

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

std::string StringProcessor::restore(std::string_view bytes, bool markUnmapped) const
{
    // Only codes beyond ASCII: ASCII is the font's own, and the rest of what is read (mnemonics,
    // numbers) is ASCII too. Of two characters mapped to one code the lower is taken, so that
    // the result does not depend on the order of the map.
    std::array<char32_t, 256> byCode{};
    for (const auto& [ch, replacement] : mapping_) {
        if (replacement.size() != 1 || std::uint8_t(replacement[0]) < 0x80) continue;
        char32_t& slot = byCode[std::uint8_t(replacement[0])];
        if (slot == 0 || ch < slot) slot = ch;
    }
    std::string out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        char32_t mapped = byCode[std::uint8_t(c)];
        if (mapped == 0 && markUnmapped && std::uint8_t(c) >= 0x80)
            out += fmt::sprintf("\\x%02X", std::uint8_t(c));
        else if (mapped == 0)
            out.push_back(c);
        else
            appendUtf8(out, mapped);
    }
    return out;
}

}  // namespace quill
