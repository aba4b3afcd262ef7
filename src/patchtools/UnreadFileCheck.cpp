#include "UnreadFileCheck.h"

#include <algorithm>
#include <functional>

#include <fmt/format.h>

#include "TextLimits.h"
#include "base/Error.h"
#include "translation/CompiledTable.h"
#include "translation/PatchLayout.h"

namespace quill {

namespace {

// Reports the files of `folder` (at `path` in the patch) whose names `read` does not accept.
void reportFolder(FS_Entry& patch, const std::string& path, const std::function<bool(const std::string&)>& read,
                  const std::string& why, CheckReporter& report)
{
    FS_EntryPtr folder = patchFolder(patch, path);
    if (!folder) return;
    for (const FS_EntryPtr& child : folder->children()) {
        // The table a folder's PO file compiles into is no file of the folder.
        if (dynamic_cast<CompiledTable*>(child.get()) || !isPatchFile(*child)) continue;
        if (!read(child->name()))
            report.warning(path + "/" + child->name(), 0, fmt::format("no build reads this file: {}", why));
    }
}

}  // namespace

void checkUnreadFiles(FS_Entry& patch, const std::vector<std::string>& acros, CheckReporter& report)
{
    auto isLanguage = [&](const std::string& name, const std::string& ending) {
        return std::any_of(acros.begin(), acros.end(), [&](const std::string& acro) { return name == acro + ending; });
    };
    std::string codes;
    for (const std::string& acro : acros) codes += (codes.empty() ? "" : ", ") + acro;
    reportFolder(
        patch, "texts",
        [&](const std::string& name) {
            return isLanguage(name, ".po") || isLanguage(name, ".bin") || "texts/" + name == kTextLimitsFile;
        },
        fmt::format("a language's table is texts/<acro>.po, <acro> the code of a catalogue ({})", codes), report);
    reportFolder(
        patch, "exe", [](const std::string& name) { return name == "pre.txt" || name == "post.txt"; },
        "the patch scripts here are pre.txt and post.txt; a language's own is exe/langs/<acro>.txt", report);
    reportFolder(
        patch, "exe/langs", [&](const std::string& name) { return isLanguage(name, ".txt"); },
        fmt::format("a language's script is exe/langs/<acro>.txt, <acro> the code of a catalogue ({})", codes), report);
}

}  // namespace quill
