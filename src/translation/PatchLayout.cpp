/*
 * Finds the parts of a patch by path, reports the ones a build lacks and feeds the language's
 * scripts to a patcher. Look-ups go through lookUp, which turns a failed path into null, and then
 * through a test of the entry's kind that treats ZIP entries apart from other entries. The build
 * check gathers all missing paths before it fails, while script loading stops at the first error.
 * requireScriptMeaning judges what the patcher already holds, so it belongs after the parsing.
 */
#include "PatchLayout.h"

#include <fmt/format.h>

#include "base/Error.h"
#include "sfs/HostFolder.h"
#include "sfs/sfs_zip/ZipArchive.h"
#include "sfs/sfs_zip/ZipEntry.h"
#include "sstring/sstring.h"
#include "stream/FileStream.h"

namespace quill {

const std::vector<std::string>& patchTopLevelNames()
{
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    static const std::vector<std::string> names{"bg.jpg", "dummies", "exe",   "images",
                                                "locale", "script",  "texts", "update"};
    return names;
}

bool isEditorLeftover(const std::string& name)
{
    // The names and endings below must be in lower case, because they are compared with the
    // lowered name: "FR.PO.BAK" matches ".bak".
    const std::string lower = toLowerAscii(name);
    if (lower == ".ds_store" || lower == "thumbs.db") return true;
    for (const char* ending : {"~", ".bak", ".orig", ".swp", ".mo"})
        if (endsWith(lower, ending)) return true;
    return false;
}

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

bool isPatchFolder(FS_Entry& entry)
{
    // The exact opposite of the test in isPatchFile, so a ZIP entry without data counts as a
    // folder.
    if (auto* zip = dynamic_cast<ZipEntry*>(&entry)) return !zip->has_data();
    return entry.is_dir();
}

namespace {

FS_EntryPtr lookUp(FS_Entry& patch, const std::string& path)
{
    try {
        // Only Error means "not there"; an exception of another type still reaches the caller.
        return patch.get(path);
    } catch (const Error&) {
        // A path that cannot be resolved is simply not in the patch.
        return nullptr;
    }
}

}  // namespace

FS_EntryPtr patchFile(FS_Entry& patch, const std::string& path)
{
    FS_EntryPtr entry = lookUp(patch, path);
    return entry && isPatchFile(*entry) ? entry : nullptr;
}

FS_EntryPtr patchFolder(FS_Entry& patch, const std::string& path)
{
    FS_EntryPtr entry = lookUp(patch, path);
    return entry && isPatchFolder(*entry) ? entry : nullptr;
}

std::vector<std::string> missingForBuild(FS_Entry& patch, const std::string& acro)
{
    // The table must stay first, since the loop below recognises it by files.front(). For "fr" in
    // a folder it looks up texts/fr.bin but reports texts/fr.po.
    std::vector<std::string> files{"texts/" + acro + ".bin"};
    for (const std::string& script : patchScriptPaths(acro)) files.push_back(script);
    const std::vector<std::string> folders{"update", "images/" + acro, "script"};
    std::vector<std::string> missing;
    // A folder's table is compiled from its PO file, which is what the translator lacks.
    const bool folder = dynamic_cast<HostFolder*>(&patch) != nullptr;
    for (const std::string& path : files)
        if (!patchFile(patch, path))
            missing.push_back(folder && path == files.front() ? "texts/" + acro + ".po" : path);
    // The slash is added only to the reported name; the look-up uses the bare path.
    for (const std::string& path : folders) {
        FS_EntryPtr entry = lookUp(patch, path);
        if (!entry || !isPatchFolder(*entry)) missing.push_back(path + "/");
    }
    for (const char* dummy : {"dummies/dummy.ahx", "dummies/dummy.adx", "dummies/dummy.pmf"})
        if (!patchFile(patch, dummy)) missing.push_back(dummy);
    return missing;
}

void requireForBuild(FS_Entry& patch, const std::string& acro)
{
    std::vector<std::string> missing = missingForBuild(patch, acro);
    if (missing.empty()) return;
    std::string list;
    for (const std::string& path : missing) list += (list.empty() ? "" : ", ") + path;
    fail(fmt::format("The patch archive lacks what the build needs: {}{}", list, packAdvice(patch)));
}

bool isPatchZipFile(FS_Entry& patch)
{
    auto* zip = dynamic_cast<ZipArchive*>(&patch);
    // A ZIP read from something other than a FileStream, such as memory, gives false here.
    return zip && dynamic_cast<FileStream*>(zip->archive_stream().get());
}

std::string packAdvice(FS_Entry& patch)
{
    if (!isPatchZipFile(patch)) return {};
    return "; make the ZIP of a patch folder with 'quill pack FOLDER OUT.zip', which compiles its texts/*.po";
}

void parsePatchScript(Patcher& patcher, Stream& script, const std::string& name)
{
    // Counts only what is left to read: 100 bytes at position 40 count as 60. It stands outside
    // the try, so its error does not get the prefix added below.
    checkInputSize(name, script.size() - script.position(), limits::kPatchScript);
    try {
        patcher.parse(script);
    } catch (const Error& e) {
        throw Error(fmt::format("{}: {}", name, e.what()));
    }
}

void requireScriptMeaning(Patcher& patcher, const std::string& acro, const ExecutableLayout* exe,
                          const std::vector<std::string>& names)
{
    const std::vector<std::string> paths = names.empty() ? patchScriptPaths(acro) : names;
    std::vector<ScriptProblem> problems = checkScriptMeaning(patcher, exe);
    if (problems.empty()) return;
    const ScriptProblem& first = problems.front();
    // A negative script number wraps to a huge index, so it too falls back to "patch script"
    // instead of reading outside `paths`. With the default paths, 1 is the language's script.
    const std::size_t script = std::size_t(first.origin.script);
    fail(fmt::format("{}:{}: {}", script < paths.size() ? paths[script] : "patch script", first.origin.line,
                     first.text));
}

void loadPatchScripts(Patcher& patcher, FS_Entry& patch, const std::string& acro)
{
    patcher.set("split_text", "1");
    // All scripts go into the same patcher, and a failure on a later one leaves the earlier ones
    // parsed in it.
    for (const std::string& path : patchScriptPaths(acro)) {
        FS_EntryPtr entry = patchFile(patch, path);
        if (!entry) fail(fmt::format("The patch archive has no {}", path));
        StreamPtr script = entry->open(OpenMode::Read, false);
        parsePatchScript(patcher, *script, path);
    }
}

}  // namespace quill
