// quill check: everything that would make a translation show wrong in the game, found before a
// build, each problem with the file and line a translator edits.
//
// Errors are what the game would show wrong or what stops a build: PO files that do not read,
// ids used twice, texts that a script source or a topic file asks for and the table lacks (the
// game shows the id), characters that no patch script maps to a glyph (the game shows
// garbage), topic texts too long for their field (the game shows them cut), line breaks, tabs
// or printf-style conversions that differ between a msgid and its msgstr, catalogues without
// their language keys or whose conversions differ from the English catalogue's, patch scripts
// that do not parse, script sources that do not assemble, and parts of the patch that a build
// of the language reads and the patch lacks. Warnings are what a translator should look at:
// fuzzy and untranslated entries, table texts that nothing uses, catalogue keys that the
// English catalogue has and a translation lacks.
//
// Pictures and files: a translated picture that is no GIM or has another size or format than the
// picture it replaces, or whose name is not the game's (which the build then never uses), and a
// picture or folder that no build reads because it is not where the build looks, are errors; a
// picture that update/ hides, and files that no build reads, are warnings.
#pragma once

#include <string>
#include <vector>

#include "CheckReport.h"
#include "sfs/FS_Entry.h"

namespace quill {

// Checks `patch` for the languages `acros`, or for every language that a catalogue names when
// `acros` is empty. The translated pictures are compared with the game's own from the disc image
// at `discPath`, or without one with the patch's English pictures.
CheckReport checkPatch(FS_Entry& patch, const std::vector<std::string>& acros, const std::string& discPath = "");

}  // namespace quill
