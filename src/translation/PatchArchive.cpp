#include "PatchArchive.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include <fmt/printf.h>

#include "CompiledTable.h"
#include "PatchLayout.h"
#include "base/Error.h"
#include "catalogue/Languages.h"
#include "catalogue/SystemLanguage.h"
#include "platform/Platform.h"
#include "sfs/HostFolder.h"
#include "sfs/sfs_zip/ZipArchive.h"
#include "sstring/sstring.h"
#include "stream/FileStream.h"
#include "stream/MemoryStream.h"

namespace quill {

namespace {

FS_EntryPtr gPatchArchive;

// A name of a patch entry that could lead somewhere else when a path is made of it.
bool isUnsafeName(const std::string& name)
{
    return name.empty() || name == "." || name == ".." || name.find('\\') != std::string::npos;
}

// Refuses a patch with an entry whose name is unsafe; the walk uses a work list, since names
// come from the file and may nest deeply.
void checkNames(FS_Entry& root, const std::string& patch)
{
    std::vector<std::pair<FS_EntryPtr, std::string>> pending;
    for (const FS_EntryPtr& c : root.children()) pending.emplace_back(c, c->name());
    while (!pending.empty()) {
        auto [entry, path] = std::move(pending.back());
        pending.pop_back();
        if (isUnsafeName(entry->name())) {
            // The whole name as the archive gave it: down to the file it leads to.
            for (std::vector<FS_EntryPtr> below = entry->children(); !below.empty(); below = below.front()->children())
                path += "/" + below.front()->name();
            fail(fmt::sprintf("The patch '%s' has an entry named '%s', which leads outside the patch", patch, path));
        }
        for (const FS_EntryPtr& c : entry->children()) pending.emplace_back(c, path + "/" + c->name());
    }
}

// The name of a ZIP compression method that the reader does not decode.
std::string methodName(std::uint16_t method)
{
    switch (method) {
        case 1:
            return "Shrink";
        case 6:
            return "Implode";
        case 9:
            return "Deflate64";
        case 12:
            return "bzip2";
        case 19:
            return "LZ77";
        case 93:
            return "Zstandard";
        case 95:
            return "xz";
        case 98:
            return "PPMd";
        case 99:
            return "AES encryption";
        default:
            return fmt::sprintf("method %d", method);
    }
}

// Refuses, when it is opened, a ZIP patch whose files are compressed in a way the reader does
// not decode, rather than at the first file a build happens to read.
void checkMethods(ZipEntry& root, const std::string& patch)
{
    std::vector<std::pair<ZipEntry*, std::string>> pending{{&root, ""}};
    while (!pending.empty()) {
        auto [entry, path] = pending.back();
        pending.pop_back();
        for (const auto& [name, child] : entry->named_children)
            pending.emplace_back(child.get(), path.empty() ? name : path + "/" + name);
        if (!entry->has_data()) continue;
        const std::uint16_t method = entry->method();
        if (method == kZipStored || method == kZipDeflated || method == kZipLzma) continue;
        fail(
            fmt::sprintf("The patch '%s' holds '%s' compressed with %s (ZIP method %d), which quill does not read: "
                         "make the ZIP with 'quill pack FOLDER OUT.zip', or with an archiver's deflate",
                         patch, path, methodName(method), method));
    }
}

// Every texts/<acro>.po of a patch folder stands for a texts/<acro>.bin compiled from it. In a
// ZIP, a table packed beside its PO file is what the build reads; a PO file alone (a ZIP made of
// a folder by hand) is compiled as in a folder.
void addCompiledTables(FS_Entry& patch, bool keepPacked)
{
    FS_EntryPtr texts = patch.find_child("texts");
    if (!texts || !isPatchFolder(*texts)) return;
    for (const FS_EntryPtr& c : texts->children()) {
        const std::string& name = c->name();
        if (!isPatchFile(*c) || !endsWith(name, ".po")) continue;
        const std::string table = name.substr(0, name.size() - 3) + ".bin";
        if (keepPacked && texts->find_child(table)) continue;
        texts->add_child(std::make_shared<CompiledTable>(table, c));
    }
}

// A ZIP made of a patch folder by hand ("zip -r mypatch.zip mypatch") holds the patch one folder
// down; such a ZIP is read as the patch in that folder. What an archiver of another system adds
// beside it (a "__MACOSX" folder, hidden names) does not count.
void openSoleFolder(ZipArchive& zip)
{
    const auto& parts = patchTopLevelNames();
    ZipEntryPtr sole;
    for (const auto& [name, child] : zip.named_children) {
        if (name == "__MACOSX" || startsWith(name, ".")) continue;
        if (sole || child->has_data() || std::find(parts.begin(), parts.end(), name) != parts.end()) return;
        sole = child;
    }
    if (!sole) return;
    zip.named_children = std::move(sole->named_children);
    for (auto& [name, child] : zip.named_children) child->set_parent(&zip);
}

}  // namespace

void openPatchArchive(ByteSpan bytes)
{
    auto stream = std::make_shared<MemoryStream>(Bytes(bytes.begin(), bytes.end()));
    gPatchArchive = std::make_shared<ZipArchive>(stream);
}

void openPatch(const std::string& path)
{
    gPatchArchive = readPatch(path);
}

FS_Entry& patchArchive()
{
    if (!gPatchArchive) fail("The patch archive is not open");
    return *gPatchArchive;
}

FS_EntryPtr readPatch(const std::string& path)
{
    std::optional<platform::FileInfo> info = platform::fileInfo(path);
    if (!info) fail(fmt::sprintf("Can't read the patch '%s': %s", path, std::strerror(errno)));
    FS_EntryPtr patch;
    if (info->kind == platform::FileKind::Folder) {
        patch = HostFolder::read(path);
        checkNames(*patch, path);
        addCompiledTables(*patch, false);
    } else {
        auto zip = std::make_shared<ZipArchive>(std::make_shared<FileStream>(path, FileMode::Read));
        checkNames(*zip, path);
        checkMethods(*zip, path);
        openSoleFolder(*zip);
        addCompiledTables(*zip, true);
        patch = zip;
    }
    return patch;
}

void loadLanguages()
{
    FS_Entry& patch = patchArchive();
    FS_EntryPtr locale = patch.find_child("locale");
    if (!locale || !isPatchFolder(*locale))
        fail("The patch archive lacks what the build needs: locale/ (the catalogues that name its languages)" +
             packAdvice(patch));
    loadLanguages(patch, systemPrimaryLanguage());
}

std::string programDirectory()
{
    const std::string path = platform::executablePath();
    if (path.empty()) fail("Can't find the program's own file name");
    return programDirectoryOf(path);
}

std::string programDirectoryOf(std::string_view executablePath)
{
    std::size_t separator = executablePath.find_last_of("/\\");
    if (separator == std::string_view::npos) return ".";
    return std::string(executablePath.substr(0, separator));
}

std::string programFile(const std::string& directory, const std::string& name)
{
    // A folder given as a root ("/", or "E:\" on Windows) has its separator already.
    if (!directory.empty() && (directory.back() == '/' || directory.back() == '\\')) return directory + name;
    return directory + "/" + name;
}

}  // namespace quill
