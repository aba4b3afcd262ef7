// Filling the printf-style texts of the catalogues. A catalogue is written by translators, so
// its placeholders may not fit the value given, and a field width such as "%999999999d" would
// make the formatter build a text of that many characters. Such a text is shown as it stands:
// a message with a visible "%d" beats a failed build or a program that runs out of memory.
#pragma once

#include <fmt/printf.h>

#include <string>
#include <string_view>

namespace quill {

// The widest field and the longest precision a catalogue text may ask for.
inline constexpr long kMaxCatalogueField = 256;

// Whether no conversion of `format` asks for a field, a precision or an argument number beyond
// kMaxCatalogueField.
bool catalogueFieldsFit(std::string_view format);

// `format` filled with `value`, or `format` itself when it does not fit.
template <typename T>
std::string fillCatalogueText(const std::string& format, const T& value)
{
    if (!catalogueFieldsFit(format)) return format;
    try {
        return fmt::sprintf(format, value);
    } catch (const fmt::format_error&) {
        return format;
    }
}

}  // namespace quill
