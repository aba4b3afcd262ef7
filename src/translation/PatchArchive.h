// The patch archive and the program directory. The patch archive is the ZIP that carries
// everything the translation needs (catalogues, translation tables, patch scripts, script
// sources, pictures, replacement and dummy files); it is opened once at start-up and only read
// afterwards, by the interface thread and by the build's worker thread. The program directory
// holds the outputs and the files with which a user overrides parts of the translation.
#pragma once

#include <string>
#include <string_view>

#include "base/Bytes.h"
#include "sfs/FS_Entry.h"

namespace quill {

// Makes the process-wide patch archive over a copy of `bytes` (the archive linked into the
// program, see EmbeddedArchive.h). A later call replaces the archive; entries taken from the
// old one must not be used after that.
void openPatchArchive(ByteSpan bytes);
// Makes the patch at `path` the process-wide patch archive instead (see readPatch).
void openPatch(const std::string& path);
// The process-wide patch archive; fails with "The patch archive is not open" before
// openPatchArchive or openPatch.
FS_Entry& patchArchive();

// Reads a translator's patch: a folder laid out like the patch archive, whose
// texts/<acro>.bin are compiled from its texts/<acro>.po when read (see CompiledTable.h), or a
// ZIP file laid out like the archive. Names in a patch are outside input: a name that would
// lead out of the patch ("..", an absolute name, a backslash) refuses the whole patch, and so
// does a folder's link that leaves the folder.
FS_EntryPtr readPatch(const std::string& path);

// Reads the catalogues of the patch archive and chooses the default for the system's language
// (loadLanguages in catalogue/Languages.h).
void loadLanguages();

// Names of the files in the program directory, relative to it.
inline constexpr const char* kTranslatedIsoName = "quill_trans.iso";
inline constexpr const char* kTranslatedCsoName = "quill_trans.cso";
inline constexpr const char* kTranslatedChdName = "quill_trans.chd";
inline constexpr const char* kUpdateFolderName = "update";
inline constexpr const char* kUpdateBootName = "update/BOOT.BIN";
inline constexpr const char* kRickrollName = "rickroll.adx";

// The directory of the running executable.
std::string programDirectory();
// The directory part of an executable's path: everything before its last "/" or "\\" (a drive
// colon stays), or "." when the path has no separator.
std::string programDirectoryOf(std::string_view executablePath);
// `directory` + "/" + `name`; the "/" is written as it is, whatever separators `directory` uses.
std::string programFile(const std::string& directory, const std::string& name);

}  // namespace quill
