// What a patch (the built-in archive, a translator's folder or ZIP) holds and where. The patch
// scripts of a language are "exe/pre.txt" (the definitions every language shares),
// "exe/langs/<acro>.txt" (the language's number and the characters of its font) and
// "exe/post.txt" (the patches), read in this order into one patcher with `split_text` set to 1.
// The build, the console's patch, asm, check and pack commands and the sample-disc maker all
// find the parts of a patch through here, so the layout stands in one place; nothing lists
// languages: a language is the files named by its code.
#pragma once

#include <string>
#include <vector>

#include "patcher/PatchRules.h"
#include "patcher/Patcher.h"
#include "sfs/FS_Entry.h"

namespace quill {

// The top-level names of a patch that the program reads; anything else in a patch folder (build
// files, notes) is not part of the patch.
const std::vector<std::string>& patchTopLevelNames();

// Whether a file of a patch folder is what an editor or a backup left beside a file ("fr.po~",
// "fr.po.bak", ".orig", ".swp", the "fr.mo" that Poedit writes on save, ".DS_Store",
// "Thumbs.db"): no part of the patch.
bool isEditorLeftover(const std::string& name);

// The paths of the three scripts inside a patch, in the order they are read.
std::vector<std::string> patchScriptPaths(const std::string& acro);

// Parses the three scripts of `acro` from `patch` into `patcher`. A script the patch lacks fails
// with "The patch archive has no %s"; an error of a script names it before its own message
// ("exe/post.txt: error at line(3): ...").
void loadPatchScripts(Patcher& patcher, FS_Entry& patch, const std::string& acro);

// Fails with the first problem of what the scripts of `acro` read into `patcher` mean
// (checkScriptMeaning), named by the script and its line ("exe/langs/de.txt:9: ..."); the
// records are checked against `exe` when given. `names` are the scripts in the order parsed,
// patchScriptPaths(acro) by default.
void requireScriptMeaning(Patcher& patcher, const std::string& acro, const ExecutableLayout* exe,
                          const std::vector<std::string>& names = {});

// Parses one script, its errors prefixed with `name` as above.
void parsePatchScript(Patcher& patcher, Stream& script, const std::string& name);

// Whether an entry of a patch (archive or folder) is a file.
bool isPatchFile(FS_Entry& entry);

// Whether an entry of a patch is a folder.
bool isPatchFolder(FS_Entry& entry);

// The entry at `path` inside `patch` when it is a file, else null: the look-up that tells
// whether a patch has a file without failing on a missing folder on the way.
FS_EntryPtr patchFile(FS_Entry& patch, const std::string& path);

// The same for a folder.
FS_EntryPtr patchFolder(FS_Entry& patch, const std::string& path);

// What a build of `acro` reads from a patch and `patch` lacks, as paths inside the patch
// (folders end with "/"), in a fixed order: the table, the three scripts, the folders of
// replacement files, pictures and script sources, and the dummy media. A patch folder's table is
// named by the file a translator writes, texts/<acro>.po.
std::vector<std::string> missingForBuild(FS_Entry& patch, const std::string& acro);

// Whether `patch` is a ZIP file that a translator or a player gave (not the built-in archive).
bool isPatchZipFile(FS_Entry& patch);
// For a ZIP file that lacks a part, how to make one that has it: "; make the ZIP with quill pack
// ..."; empty for other patches.
std::string packAdvice(FS_Entry& patch);

// Fails with "The patch archive lacks what the build needs: %s" (the missing paths, separated
// by ", ", then packAdvice) unless `patch` has everything; the build asks before it opens any
// output.
void requireForBuild(FS_Entry& patch, const std::string& acro);

}  // namespace quill
