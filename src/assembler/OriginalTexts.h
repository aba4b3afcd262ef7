// The texts of the game in its own language, as a translation table. The PO files of the patch
// archive keep, beside each translation, the line that the game itself shows (msgid); assembling
// a script source with this table instead of a language's table gives the game's own compiled
// script, which is what a disc of the untranslated game holds. The sample-disc maker and the
// tests use it to show that a build replaces those scripts.
#pragma once

#include "texts/PoTable.h"
#include "texts/Translate.h"

namespace quill {

// A table from every entry's id to its msgid, with no string processor.
Translate originalTexts(const PoTable& po);

}  // namespace quill
