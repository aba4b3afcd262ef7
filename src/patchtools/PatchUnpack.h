// quill unpack: a patch archive (the one built into the program, or a ZIP of quill pack) written
// out as a patch folder, so that the installed program alone is enough to start a translation.
// A patch packed by quill pack (the built-in archive too) keeps each language's PO file beside
// its compiled table: the PO file is written back byte for byte, and the folder is the one that
// was packed. A compiled table without its PO file (a ZIP of an older quill) becomes
// texts/<acro>.po too, though a table keeps only the texts a build shows: each entry's msgid and
// msgstr are both that text. Either way the folder builds the same image as the archive.
#pragma once

#include <string>

#include "sfs/FS_Entry.h"

namespace quill {

// Writes every file of `patch` under `folder`, which must not exist yet or be empty; returns the
// number of files written.
std::size_t unpackPatch(FS_Entry& patch, const std::string& folder);

}  // namespace quill
