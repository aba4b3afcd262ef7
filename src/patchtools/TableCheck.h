// quill check on a language's translation table, entry by entry: fuzzy and untranslated
// entries, characters that no patch script maps to a glyph, and line breaks, control
// characters and printf-style conversions that differ between a msgid and its msgstr.
#pragma once

#include <optional>
#include <set>
#include <string>

#include "CheckReport.h"
#include "CheckReporter.h"
#include "sfs/FS_Entry.h"
#include "texts/PoTable.h"
#include "texts/StringProcessor.h"

namespace quill {

// A language's table as a translator keeps it: the PO file of a patch folder (with lines,
// fuzzy and untranslated entries), or the compiled table of an archive.
struct LanguageTable {
    std::string file;  // path inside the patch
    PoTable po;
    bool compiled = false;
    // The language whose texts the game shows for untranslated entries, empty for the msgid.
    std::string untranslatedFrom;
};

// The table of `acro` in `patch`; none when the patch lacks it (reported with the parts a
// build needs) or it does not read (reported here, as are the problems of a PO file).
std::optional<LanguageTable> readLanguageTable(FS_Entry& patch, const std::string& acro, CheckReporter& report);

// Checks every entry against the glyphs `processor` maps, and counts the entries by their state.
// `gameLines` is the English PO file, whose msgids are the game's lines: every language's PO
// file has the same msgids (the same model wherever it comes from), so one that differs is the
// translation typed into the msgid by mistake.
// `failedMappings` are the characters whose mapping line of a patch script is reported as an
// error already: a text that uses one is not told again.
void checkEntries(const LanguageTable& table, const StringProcessor& processor, LanguageCounts& counts,
                  CheckReporter& report, const PoTable* gameLines = nullptr,
                  const std::set<char32_t>* failedMappings = nullptr);

}  // namespace quill
