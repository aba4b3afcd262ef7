// The printf-style directives of a text, read by gettext's rules for C formats, so that the
// checks of the PO files and of the catalogues, msgfmt --check and the formatter that fills a
// catalogue text agree on what a conversion is:
//
//   "%" [argument "$"] flags [width] ["." precision] [size] letter
//
// flags are any of "-+ #0'I"; a width or a precision is digits or "*" (optionally "*N$"); the
// sizes are hh, h, ll, l, L, q, j, z, Z, t and Microsoft's I64 and I32 ("%I64d" is one
// conversion with the letter d); the letters are diouxXeEfFgGaAcspnCS. "%%" prints a percent
// sign and is no conversion. A "%" that no letter ends ("%)", a "%" at the end) is an invalid
// directive: a formatter would fail on it or print it as it stands.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quill {

struct PrintfDirective {
    std::size_t at = 0;      // offset of the "%"
    std::size_t length = 0;  // through the letter, or through the character that ended an invalid one
    char letter = 0;         // the conversion letter; 0 for an invalid directive
    bool spaceFlag = false;  // the " " flag ("% d"), which a "%" of prose also reads as ("50 % off")
    // The largest number among the argument number, the width and the precision (0 without
    // any); a number too large for a long reads as the largest long.
    long largestNumber = 0;

    bool valid() const { return letter != 0; }
    std::string_view text(std::string_view of) const { return of.substr(at, length); }
};

// Every directive of `text` but "%%", in order.
std::vector<PrintfDirective> printfDirectives(std::string_view text);

// The conversions of `text` as written ("%d", "%-5s", "%I64d"); invalid directives included.
std::vector<std::string> printfConversions(std::string_view text);

// The letters of the valid conversions: what must agree between two texts filled with the same
// values (a field width may differ).
std::vector<char> conversionLetters(std::string_view text);

// The conversions separated by spaces, or "none".
std::string conversionList(std::string_view text);

}  // namespace quill
