// The game's limits on its texts, which a patch declares in texts/limits.txt (the repository's
// patch gives the sample game's): how many characters a line holds and how many lines a box
// holds, for each kind of text. Lengths are counted in the game's characters: every character
// of a text is one code of the font, an ASCII one as a mapped one. quill check warns at the PO
// line of a translation that is longer, naming the limit.
//
//   [dialogue]        the texts of the TEXT lines of the script sources
//   line = 48
//   lines = 3
//   [menus]           the texts of the TITLE lines
//   [topics]          the names of the topics of the motion-portrait files (mpt_...)
//   [questions]       their questions (mpq_...)
#pragma once

#include <map>
#include <optional>
#include <string>

#include "CheckReporter.h"
#include "TableCheck.h"
#include "sfs/FS_Entry.h"

namespace quill {

inline constexpr const char* kTextLimitsFile = "texts/limits.txt";

struct TextLimit {
    std::size_t line = 0;                 // characters of a line, 0 for no limit
    std::size_t lines = 0;                // lines of a box, 0 for no limit
    std::size_t lineAt = 0, linesAt = 0;  // their lines in the limits file
};

// By kind: "dialogue", "menus", "topics", "questions".
using TextLimits = std::map<std::string, TextLimit>;

// The limits of `patch`; none without the file. A file that does not read, an unknown kind or
// key and a value that is no number are reported at their line.
std::optional<TextLimits> readTextLimits(FS_Entry& patch, CheckReporter& report);

// The kind of a text by its id, or empty: `scriptKinds` holds what the script sources use the
// ids for (see checkScriptSources).
std::string textKind(const std::string& id, const std::map<std::string, std::string>& scriptKinds);

// Warns about each translation of `table` longer than the limits of its kind.
void checkTextLimits(const LanguageTable& table, const TextLimits& limits,
                     const std::map<std::string, std::string>& scriptKinds, CheckReporter& report);

}  // namespace quill
