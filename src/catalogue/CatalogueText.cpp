/*
 * Scans a format's printf conversions and rejects it at the first number beyond the limit.
 */
#include "CatalogueText.h"

#include "sstring/PrintfDirectives.h"

namespace quill {

bool catalogueFieldsFit(std::string_view format)
{
    for (const PrintfDirective& d : printfDirectives(format))
        if (d.largestNumber > kMaxCatalogueField) return false;
    return true;
}

}  // namespace quill
