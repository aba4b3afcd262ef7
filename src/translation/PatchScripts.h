// The patch scripts of a language: "exe/pre.txt" (the definitions every language shares),
// "exe/langs/<acro>.txt" (the language's number and the characters of its font) and
// "exe/post.txt" (the patches), read in this order into one patcher with `split_text` set to 1.
// The build, the console's patch and asm commands, the checker and the sample-disc maker all
// read them through here, so the list and its order stand in one place.
#pragma once

#include <string>
#include <vector>

#include "patcher/Patcher.h"
#include "sfs/FS_Entry.h"

namespace quill {

// The paths of the three scripts inside a patch, in the order they are read.
std::vector<std::string> patchScriptPaths(const std::string& acro);

// Parses the three scripts of `acro` from `patch` into `patcher`. A script the patch lacks fails
// with "The patch archive has no %s"; an error of a script names it before its own message
// ("exe/post.txt: error at line(3): ...").
void loadPatchScripts(Patcher& patcher, FS_Entry& patch, const std::string& acro);

// Parses one script, its errors prefixed with `name` as above.
void parsePatchScript(Patcher& patcher, Stream& script, const std::string& name);

// Whether an entry of a patch (archive or folder) is a file.
bool isPatchFile(FS_Entry& entry);

// The entry at `path` inside `patch` when it is a file, else null: the look-up that tells
// whether a patch has a file without failing on a missing folder on the way.
FS_EntryPtr patchFile(FS_Entry& patch, const std::string& path);

}  // namespace quill
