#include "PatchUnpack.h"

#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/Error.h"
#include "platform/Platform.h"
#include "sstring/sstring.h"
#include "stream/FileStream.h"
#include "texts/PoTable.h"
#include "translation/CompiledTable.h"
#include "translation/PatchLayout.h"

namespace quill {

std::size_t unpackPatch(FS_Entry& patch, const std::string& folder)
{
    // Asked through the platform layer, which takes the UTF-8 name and a long path on Windows.
    if (const auto info = platform::fileInfo(folder)) {
        const auto names = info->kind == platform::FileKind::Folder ? platform::folderNames(folder) : std::nullopt;
        if (!names || !names->empty())
            fail(fmt::format("'{}' is there already and not empty: unpack writes a new patch folder", folder));
    }
    makeFolder(folder);

    std::size_t files = 0;
    // Depth first with a work list: the names come from an archive and may nest deeply.
    std::vector<std::pair<FS_EntryPtr, std::string>> todo;
    for (const FS_EntryPtr& c : patch.children()) todo.emplace_back(c, c->name());
    while (!todo.empty()) {
        auto [entry, path] = std::move(todo.back());
        todo.pop_back();
        const std::string target = folder + "/" + path;
        if (isPatchFolder(*entry)) {
            makeFolder(target);
            for (const FS_EntryPtr& c : entry->children()) todo.emplace_back(c, path + "/" + c->name());
            continue;
        }
        // A table compiled from a PO file of the patch stands for that file, which is written
        // as it is; only a table without its PO file is turned into one.
        const bool table = startsWith(path, "texts/") && endsWith(path, ".bin");
        if (table &&
            (dynamic_cast<CompiledTable*>(entry.get()) || patchFile(patch, path.substr(0, path.size() - 4) + ".po"))) {
            continue;
        }
        if (table) {
            StreamPtr in = entry->open(OpenMode::Read, false);
            PoTable table = PoTable::readTable(*in);
            table.writePo(target.substr(0, target.size() - 4) + ".po");
        } else {
            writeWholeFile(target, entry->read_all());
        }
        ++files;
    }
    return files;
}

}  // namespace quill
