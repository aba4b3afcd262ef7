/*
 * Maps each PO entry's id to its source text; later duplicates overwrite.
 */
#include "OriginalTexts.h"

namespace quill {

Translate originalTexts(const PoTable& po)
{
    Translate table;
    for (const PoEntry& entry : po.entries()) table.table()[entry.id] = entry.source;
    return table;
}

}  // namespace quill
