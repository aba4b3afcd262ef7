#include "CatalogueText.h"

#include <cctype>

namespace quill {

bool catalogueFieldsFit(std::string_view format)
{
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') continue;
        // A conversion runs from "%" to its letter (or to a "%" that prints itself); every run
        // of digits in between is an argument number, a width or a precision.
        for (++i; i < format.size() && !std::isalpha(static_cast<unsigned char>(format[i])) && format[i] != '%';) {
            if (!std::isdigit(static_cast<unsigned char>(format[i]))) {
                ++i;
                continue;
            }
            long number = 0;
            for (; i < format.size() && std::isdigit(static_cast<unsigned char>(format[i])); ++i) {
                number = number * 10 + (format[i] - '0');
                if (number > kMaxCatalogueField) return false;
            }
        }
    }
    return true;
}

}  // namespace quill
