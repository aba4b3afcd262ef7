#include "PatchPack.h"

#include <algorithm>

#include <fmt/printf.h>

#include "base/Error.h"
#include "sfs/HostFolder.h"
#include "sfs/sfs_zip/ZipWriter.h"
#include "sstring/sstring.h"
#include "stream/Clock.h"
#include "stream/FileStream.h"
#include "stream/PendingFile.h"
#include "translation/PatchArchive.h"
#include "translation/PatchLayout.h"

namespace quill {

PackResult packPatch(const std::string& folder, const std::string& out)
{
    FS_EntryPtr patch = readPatch(folder);
    if (!dynamic_cast<HostFolder*>(patch.get())) fail(fmt::sprintf("'%s' is not a folder", folder));

    PendingFile pending(out);
    PackResult result;
    {
        // Messages of a failed write (a full disk) name OUT, not its temporary name.
        std::shared_ptr<FileStream> stream = pending.open(FileMode::WriteNew, 1 << 16);
        FileStream& file = *stream;
        ZipWriter zip(file);
        const auto& parts = patchTopLevelNames();
        // Depth first in name order, so that the archive lists a folder before what it holds.
        // What no build reads at the top (notes, a misspelt "image/") is named as left out.
        std::vector<std::pair<FS_EntryPtr, std::string>> todo;
        std::vector<FS_EntryPtr> top = patch->children();
        for (auto it = top.rbegin(); it != top.rend(); ++it)
            if (std::find(parts.begin(), parts.end(), (*it)->name()) != parts.end())
                todo.emplace_back(*it, (*it)->name());
        for (const FS_EntryPtr& entry : top)
            if (std::find(parts.begin(), parts.end(), entry->name()) == parts.end())
                result.leftOut.push_back(entry->name() + (entry->is_dir() ? "/" : ""));
        while (!todo.empty()) {
            auto [entry, path] = std::move(todo.back());
            todo.pop_back();
            if (startsWith(entry->name(), ".") || (!entry->is_dir() && isEditorLeftover(entry->name()))) {
                result.leftOut.push_back(path + (entry->is_dir() ? "/" : ""));
                continue;
            }
            if (entry->is_dir()) {
                zip.addFolder(path, clampedToSourceDate(entry->modification_time()));
                std::vector<FS_EntryPtr> children = entry->children();
                for (auto it = children.rbegin(); it != children.rend(); ++it)
                    todo.emplace_back(*it, path + "/" + (*it)->name());
            } else {
                Bytes data = entry->read_all();
                zip.addFile(path, data, clampedToSourceDate(entry->modification_time()));
                ++result.files;
            }
        }
        zip.finish();
        file.close();
    }
    pending.commit();
    return result;
}

}  // namespace quill
