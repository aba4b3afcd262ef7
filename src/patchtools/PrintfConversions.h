// The printf-style conversions of a text ("%d", "%-5s"), which a translation must keep: the
// program and the game fill the translated text with the same values.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quill {

// The conversions of `text`, each from its "%" to its letter ("%%" prints itself and is none).
std::vector<std::string> printfConversions(std::string_view text);

// The letters of the conversions: what must agree between two texts filled with the same
// values (a field width may differ).
std::vector<char> conversionLetters(const std::vector<std::string>& conversions);

// The conversions separated by spaces, or "none".
std::string conversionList(const std::vector<std::string>& conversions);

}  // namespace quill
