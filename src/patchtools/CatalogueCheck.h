// quill check on the catalogues of a patch ("locale/*.txt"): each must read and name its
// language with a decimal number and a code of its own; a translation lacks no key of the English
// catalogue, has none that it lacks, and fills each text with the same printf-style conversions.
#pragma once

#include <string>
#include <vector>

#include "CheckReporter.h"
#include "catalogue/Ini.h"
#include "sfs/FS_Entry.h"

namespace quill {

struct CheckedCatalogue {
    std::string file;  // path inside the patch
    Ini ini;
};

// The catalogues of `patch` that read; the missing folder and each file that does not read
// are reported.
std::vector<CheckedCatalogue> readCatalogues(FS_Entry& patch, CheckReporter& report);

void checkCatalogues(const std::vector<CheckedCatalogue>& catalogues, CheckReporter& report);

}  // namespace quill
