#include "HostFolder.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>

#include <fmt/printf.h>

#include "sstring/sstring.h"
#include "stream/Error.h"
#include "stream/FileStream.h"

namespace quill {

namespace {

// The path with every link and "." or ".." resolved, or nothing when it cannot be resolved.
std::optional<std::string> resolved(const std::string& path)
{
    char buffer[PATH_MAX];
    if (!::realpath(path.c_str(), buffer)) return std::nullopt;
    return std::string(buffer);
}

bool isInside(const std::string& path, const std::string& root)
{
    if (root == "/") return true;
    return path == root || startsWith(path, root + "/");
}

TimeMs millisecondsOf(const struct timespec& t)
{
    return TimeMs(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};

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
    struct stat st {};
    if (::stat(real->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) fail(fmt::sprintf("'%s' is not a folder", root));
    HostFolderPtr folder(new HostFolder(root, *real, true));
    folder->rootHost_ = *real;
    folder->modified_ = millisecondsOf(st.st_mtim);
    Scan scan;
    scan.ancestors.insert(*real);
    folder->readChildren(scan);
    return folder;
}

void HostFolder::readChildren(Scan& scan)
{
    std::unique_ptr<DIR, DirCloser> dir(::opendir(host_.c_str()));
    if (!dir) fail(fmt::sprintf("Can't read the folder '%s': %s", path(), std::strerror(errno)));
    std::set<std::string> names;
    errno = 0;
    while (const dirent* d = ::readdir(dir.get())) {
        std::string name = d->d_name;
        if (name != "." && name != "..") names.insert(name);
    }
    if (errno != 0) fail(fmt::sprintf("Can't read the folder '%s': %s", path(), std::strerror(errno)));
    dir.reset();

    for (const std::string& name : names) {
        // The folder's own resolved path and a name it listed: a path inside the folder.
        std::string host = host_ + "/" + name;
        std::string shown = path() + "/" + name;
        struct stat st {};
        if (::lstat(host.c_str(), &st) != 0) fail(fmt::sprintf("Can't read '%s': %s", shown, std::strerror(errno)));
        if (S_ISLNK(st.st_mode)) {
            std::optional<std::string> target = resolved(host);
            if (!target) fail(fmt::sprintf("The link '%s' can't be followed: %s", shown, std::strerror(errno)));
            if (!isInside(*target, rootHost_)) fail(fmt::sprintf("The link '%s' leads outside the folder", shown));
            if (::stat(target->c_str(), &st) != 0)
                fail(fmt::sprintf("Can't read '%s': %s", shown, std::strerror(errno)));
            host = *target;
        }
        HostFolderPtr child(new HostFolder(name, host, S_ISDIR(st.st_mode)));
        child->rootHost_ = rootHost_;
        child->modified_ = millisecondsOf(st.st_mtim);
        child->set_parent(this);
        if (S_ISDIR(st.st_mode)) {
            if (scan.ancestors.count(host)) fail(fmt::sprintf("The link '%s' loops back to a folder above it", shown));
            scan.ancestors.insert(host);
            child->readChildren(scan);
            scan.ancestors.erase(host);
        } else if (S_ISREG(st.st_mode)) {
            child->size_ = std::uint64_t(st.st_size);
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
