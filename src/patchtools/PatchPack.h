// quill pack: a translator's patch folder as one ZIP that --patch and the built-in archive's
// reader accept, so that a team can hand players a single file.
#pragma once

#include <string>
#include <vector>

namespace quill {

// Packs the patch folder `folder` into the ZIP `out`: the parts of a patch (see
// patchTopLevelNames), each texts/<acro>.po compiled into texts/<acro>.bin, which the build
// reads, and kept beside it as it is (with its fuzzy entries, comments and untranslated
// entries), so that the ZIP is the whole of a translator's work; every folder with a record of its own (an empty
// images/<acro>/ stays), names that begin with "." and what editors leave behind (isEditorLeftover) left out, as are
// the top-level names that are no part of a patch. The ZIP is written under a temporary name and takes its name only
// when complete.
struct PackResult {
    std::size_t files = 0;             // files packed
    std::vector<std::string> leftOut;  // paths inside the folder of the files and folders left out
};
PackResult packPatch(const std::string& folder, const std::string& out);

}  // namespace quill
