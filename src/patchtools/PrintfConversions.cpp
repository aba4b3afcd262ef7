/*
 * Cuts the conversions out of a text; conversionLetters and conversionList then work on the
 * strings that printfConversions returns.
 */
#include "PrintfConversions.h"

#include <cstring>

namespace quill {

std::vector<std::string> printfConversions(std::string_view text)
{
    std::vector<std::string> found;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') continue;
        // strchr also finds its own terminator, hence the separate test for a NUL character in the
        // text.
        std::size_t start = i++;
        while (i < text.size() && std::strchr("-+ #0123456789.*'$hlLqjzt", text[i]) && text[i] != '\0') ++i;
        if (i >= text.size()) break;
        // Only an immediate second "%" is skipped: "%%d" yields nothing, "%-5s" is kept whole.
        if (text[i] == '%' && i == start + 1) continue;
        found.emplace_back(text.substr(start, i - start + 1));
    }
    return found;
}

std::vector<char> conversionLetters(const std::vector<std::string>& conversions)
{
    std::vector<char> letters;
    for (const std::string& c : conversions) letters.push_back(c.back());
    return letters;
}

std::string conversionList(const std::vector<std::string>& conversions)
{
    if (conversions.empty()) return "none";
    std::string list;
    for (const std::string& item : conversions) list += (list.empty() ? "" : " ") + item;
    return list;
}

}  // namespace quill
