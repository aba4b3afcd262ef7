// quill unpack: a patch archive (the one built into the program, or a ZIP of quill pack) written
// out as a patch folder, so that the installed program alone is enough to start a translation.
// The compiled tables texts/<acro>.bin become texts/<acro>.po: a table keeps only the texts a
// build shows, so each entry's msgid and msgstr are both that text; the folder builds the same
// image as the archive.
#pragma once

#include <string>

#include "sfs/FS_Entry.h"

namespace quill {

// Writes every file of `patch` under `folder`, which must not exist yet or be empty; returns the
// number of files written.
std::size_t unpackPatch(FS_Entry& patch, const std::string& folder);

}  // namespace quill
