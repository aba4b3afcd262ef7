// The character mapping applied to every translated text: characters that the game's font
// draws from extra glyphs become the one-byte codes the patch scripts gave them; everything else
// passes through as UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace quill {

class StringProcessor {
public:
    virtual ~StringProcessor() = default;

    // Fails on text that is not valid UTF-8.
    virtual std::string process(std::string_view text) const;
    std::string operator()(std::string_view text) const { return process(text); }
    virtual void map(char32_t ch, std::string replacement) { mapping_[ch] = std::move(replacement); }
    virtual void mapByte(char32_t ch, std::uint8_t glyph) { map(ch, std::string(1, char(glyph))); }

    const std::unordered_map<char32_t, std::string>& mapping() const { return mapping_; }

    // The other way, for reading what a build wrote: every byte from 0x80 up that is the one-byte
    // code of a mapped character becomes that character in UTF-8; other bytes stay. The game
    // reads its texts byte by byte, so a code wins over a UTF-8 sequence its byte might begin.
    std::string restore(std::string_view bytes) const { return restore(bytes, false); }
    // The same, with every byte from 0x80 up that is no mapped code written as "\xHH": what the
    // game cannot show (a raw UTF-8 "ü" of a literal text) does not read as if it were right.
    std::string restore(std::string_view bytes, bool markUnmapped) const;

private:
    std::unordered_map<char32_t, std::string> mapping_;
};

}  // namespace quill
