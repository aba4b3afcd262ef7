#include "PatchScripts.h"

#include <fmt/format.h>

#include "sfs/sfs_zip/ZipEntry.h"
#include "stream/Error.h"

namespace quill {

std::vector<std::string> patchScriptPaths(const std::string& acro)
{
    return {"exe/pre.txt", "exe/langs/" + acro + ".txt", "exe/post.txt"};
}

bool isPatchFile(FS_Entry& entry)
{
    // Archive entries keep the entry model's default kinds (every entry a folder); what tells a
    // file there is a record with data.
    if (auto* zip = dynamic_cast<ZipEntry*>(&entry)) return zip->has_data();
    return entry.is_file();
}

FS_EntryPtr patchFile(FS_Entry& patch, const std::string& path)
{
    FS_EntryPtr entry;
    try {
        entry = patch.get(path);
    } catch (const Error&) {
        // A path that cannot be resolved is simply not in the patch.
        return nullptr;
    }
    return entry && isPatchFile(*entry) ? entry : nullptr;
}

void parsePatchScript(Patcher& patcher, Stream& script, const std::string& name)
{
    try {
        patcher.parse(script);
    } catch (const Error& e) {
        throw Error(fmt::format("{}: {}", name, e.what()));
    }
}

void loadPatchScripts(Patcher& patcher, FS_Entry& patch, const std::string& acro)
{
    patcher.set("split_text", "1");
    for (const std::string& path : patchScriptPaths(acro)) {
        FS_EntryPtr entry = patchFile(patch, path);
        if (!entry) fail(fmt::format("The patch archive has no {}", path));
        StreamPtr script = entry->open(OpenMode::Read, false);
        parsePatchScript(patcher, *script, path);
    }
}

}  // namespace quill
