#include "HostFolder.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <set>

#include <fmt/printf.h>

#include "base/Error.h"
#include "platform/Platform.h"
#include "sstring/sstring.h"
#include "stream/FileStream.h"

namespace quill {

namespace {

// The path with every link and "." or ".." resolved, or nothing when it cannot be resolved.
// Resolved paths have "/" between their parts on every system.
std::optional<std::string> resolved(const std::string& path)
{
    return platform::resolvedPath(path);
}

bool isInside(const std::string& path, const std::string& root)
{
    // A root of a whole drive ends in its separator already ("/", "C:/").
    if (endsWith(root, "/")) return startsWith(path, root);
    return path == root || startsWith(path, root + "/");
}

// Milliseconds, rounded down also before 1970.
TimeMs millisecondsOf(std::int64_t nanoseconds)
{
    TimeMs ms = nanoseconds / 1000000;
    return nanoseconds % 1000000 < 0 ? ms - 1 : ms;
}

}  // namespace

struct HostFolder::Scan {
    // The resolved paths of the folders being read, from the root down: a link to one of them
    // would make the tree endless.
    std::set<std::string> ancestors;
};

HostFolder::HostFolder(std::string name, std::string host, bool directory)
    : FS_Entry(std::move(name)), host_(std::move(host)), directory_(directory)
{
}

HostFolderPtr HostFolder::read(const std::string& root)
{
    std::optional<std::string> real = resolved(root);
    if (!real) fail(fmt::sprintf("Can't read the folder '%s': %s", root, std::strerror(errno)));
    std::optional<platform::FileInfo> info = platform::fileInfo(*real);
    if (!info || info->kind != platform::FileKind::Folder) fail(fmt::sprintf("'%s' is not a folder", root));
    HostFolderPtr folder(new HostFolder(root, *real, true));
    folder->rootHost_ = *real;
    folder->modified_ = millisecondsOf(info->modifiedNs);
    Scan scan;
    scan.ancestors.insert(*real);
    folder->readChildren(scan);
    return folder;
}

void HostFolder::readChildren(Scan& scan)
{
    std::optional<std::vector<std::string>> listed = platform::folderNames(host_);
    if (!listed) fail(fmt::sprintf("Can't read the folder '%s': %s", path(), std::strerror(errno)));
    const std::set<std::string> names(listed->begin(), listed->end());

    for (const std::string& name : names) {
        // The folder's own resolved path and a name it listed: a path inside the folder.
        std::string host = host_ + "/" + name;
        std::string shown = path() + "/" + name;
        std::optional<platform::FileInfo> info = platform::fileInfo(host, false);
        if (!info) fail(fmt::sprintf("Can't read '%s': %s", shown, std::strerror(errno)));
        if (info->kind == platform::FileKind::Link) {
            std::optional<std::string> target = resolved(host);
            if (!target) fail(fmt::sprintf("The link '%s' can't be followed: %s", shown, std::strerror(errno)));
            if (!isInside(*target, rootHost_)) fail(fmt::sprintf("The link '%s' leads outside the folder", shown));
            info = platform::fileInfo(*target);
            if (!info) fail(fmt::sprintf("Can't read '%s': %s", shown, std::strerror(errno)));
            host = *target;
        }
        const bool folder = info->kind == platform::FileKind::Folder;
        HostFolderPtr child(new HostFolder(name, host, folder));
        child->rootHost_ = rootHost_;
        child->modified_ = millisecondsOf(info->modifiedNs);
        child->set_parent(this);
        if (folder) {
            if (scan.ancestors.count(host)) fail(fmt::sprintf("The link '%s' loops back to a folder above it", shown));
            scan.ancestors.insert(host);
            child->readChildren(scan);
            scan.ancestors.erase(host);
        } else if (info->kind == platform::FileKind::File) {
            child->size_ = info->size;
        } else {
            fail(fmt::sprintf("'%s' is neither a file nor a folder", shown));
        }
        children_[name] = std::move(child);
    }
}

std::vector<FS_EntryPtr> HostFolder::children()
{
    std::vector<FS_EntryPtr> list;
    list.reserve(children_.size());
    for (const auto& [name, child] : children_) list.push_back(child);
    return list;
}

FS_EntryPtr HostFolder::find_child(const std::string& name)
{
    auto it = children_.find(name);
    return it == children_.end() ? nullptr : it->second;
}

StreamPtr HostFolder::open(OpenMode, bool)
{
    if (directory_) fail(fmt::sprintf("Can't open folder '%s'", path()));
    // The folder may have changed since it was read: resolve the file again and read it only
    // while it is still inside the folder.
    std::optional<std::string> now = resolved(host_);
    if (!now) fail(fmt::sprintf("Can't read '%s': %s", path(), std::strerror(errno)));
    if (!isInside(*now, rootHost_)) fail(fmt::sprintf("The link '%s' leads outside the folder", path()));
    return std::make_shared<FileStream>(*now, FileMode::Read);
}

void HostFolder::add_child(const FS_EntryPtr& child)
{
    child->set_parent(this);
    children_[child->name()] = child;
}

}  // namespace quill
