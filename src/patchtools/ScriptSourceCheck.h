// quill check on the event script sources of a patch ("script/*.txt"): each is assembled with
// the language's table, and its lines that do not assemble, numbers that do not read and texts
// the table lacks are reported at their lines.
#pragma once

#include <map>
#include <string>

#include "CheckReporter.h"
#include "RecordingTable.h"
#include "sfs/FS_Entry.h"

namespace quill {

// Assembles every script source of `patch` with `table` (the table's file is `tableFile` in the
// messages); returns false when the patch has no script sources to read. `kinds` gets what each
// text id is shown as: "menus" for the texts of TITLE lines, "dialogue" for the others.
bool checkScriptSources(FS_Entry& patch, const std::string& tableFile, RecordingTable& table, CheckReporter& report,
                        std::map<std::string, std::string>* kinds = nullptr);

}  // namespace quill
