// quill check on the files of a patch's texts/ and exe/ folders that no build reads: a table
// named by a locale ("texts/fr_FR.po") or a language's script put one folder too high
// ("exe/fr.txt") is the translator's work that the game never shows.
#pragma once

#include <string>
#include <vector>

#include "CheckReporter.h"
#include "sfs/FS_Entry.h"

namespace quill {

// Warns about each file under texts/ and exe/ of `patch` that no build of the languages
// `acros` (every language the catalogues name) reads.
void checkUnreadFiles(FS_Entry& patch, const std::vector<std::string>& acros, CheckReporter& report);

}  // namespace quill
