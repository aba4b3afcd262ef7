// The patch archive's sources in the repository (patch/), read the way a build reads the
// archive made from them.
#pragma once

#include <filesystem>
#include <string>

#include "stream/MemoryStream.h"
#include "texts/PoTable.h"
#include "texts/Translate.h"

namespace quill::test {

inline const std::filesystem::path kPatch = QUILL_PATCH_DIR;

// The table a build loads: the language's PO file compiled as the archive's .bin is.
inline Translate compiledTable(const std::string& lang)
{
    MemoryStream bin;
    PoTable::readPo((kPatch / "texts" / (lang + ".po")).string()).writeTable(bin);
    bin.seek(0);
    Translate table;
    table.load(bin);
    return table;
}

}  // namespace quill::test
