/*
 * Supplies the default behaviour of a tree entry, built on a few overridable calls. Searches and
 * listings go through children(); sizes, whole reads and writes go through open() followed by
 * close(). Path lookup starts in get(), which takes one part at a time and hands it to child(),
 * which finds the entry or creates it where can_create() allows. With nothing overridden, an entry
 * has no children, and opening or creating fails.
 */
#include "FS_Entry.h"

#include <fmt/printf.h>

#include "base/Error.h"
#include "sstring/sstring.h"

namespace quill {

std::string FS_Entry::path() const
{
    // Recurses up to the root, whose name gets no leading slash: "a" under a root named "disc"
    // gives "disc/a".
    return parent_ ? parent_->path() + "/" + name_ : name_;
}

void FS_Entry::each_child(const std::function<void(const FS_EntryPtr&)>& visit)
{
    // children() returns a vector by value that lives until the loop ends, so `visit` may add or
    // remove children meanwhile.
    for (const FS_EntryPtr& c : children()) visit(c);
}

FS_EntryPtr FS_Entry::find_child_if(const std::function<bool(const FS_EntryPtr&)>& match)
{
    for (const FS_EntryPtr& c : children())
        if (match(c)) return c;
    return nullptr;
}

FS_EntryPtr FS_Entry::find_child(const std::string& name)
{
    for (const FS_EntryPtr& c : children())
        if (c->name() == name) return c;
    return nullptr;
}

FS_EntryPtr FS_Entry::create_file(const std::string&)
{
    fail("Not implemented: 'create_file'");
}

FS_EntryPtr FS_Entry::create_dir(const std::string&)
{
    fail("Not implemented: 'create_dir'");
}

StreamPtr FS_Entry::open(OpenMode, bool)
{
    fail("Not implemented: 'open'");
}

std::uint64_t FS_Entry::size()
{
    StreamPtr s = open(OpenMode::Read, false);
    std::uint64_t n = s->size();
    close();
    return n;
}

Bytes FS_Entry::read_all(const InputLimit& limit)
{
    StreamPtr s = open(OpenMode::Read, false);
    checkInputSize(path(), s->size(), limit);
    Bytes data(std::size_t(s->size()));
    s->readExact(data);
    close();
    return data;
}

void FS_Entry::write_from(Stream& source, bool unbounded)
{
    StreamPtr out = open(OpenMode::WriteNew, unbounded);
    source.copyTo(*out);
    close();
}

std::vector<std::string> FS_Entry::list()
{
    std::vector<std::string> names;
    for (const FS_EntryPtr& c : children()) names.push_back(c->name());
    return names;
}

FS_EntryPtr FS_Entry::child(const std::string& name)
{
    if (name == ".") return shared_from_this();
    // Null at a root: get() returns it as it is for a final "..", but fails when more path
    // follows.
    if (name == "..") return parent() ? parent()->shared_from_this() : nullptr;
    return child_or_create(name);
}

FS_EntryPtr FS_Entry::child_or_create(const std::string& name)
{
    if (FS_EntryPtr found = find_child(name)) return found;
    // A lookup can change the tree: where creation is allowed, get("x/y") makes a missing x too,
    // and create() makes a file unless overridden.
    if (can_create()) return create(name);
    fail(fmt::sprintf("Can't open or create '%s'", name));
}

FS_EntryPtr FS_Entry::get(const std::string& rawPath)
{
    // Backslashes count as separators; "//" collapses in one left-to-right pass, so "a///b"
    // keeps one "//" and continues from the root.
    std::string path = replaceAll(replaceAll(rawPath, "\\", "/"), "//", "/");
    if (!path.empty() && path[0] == '/') {
        FS_Entry* root = this;
        while (root->parent()) root = root->parent();
        return root->get(path.substr(1));
    }
    std::size_t slash = path.find('/');
    if (slash == std::string::npos) return child(path);
    FS_EntryPtr next = child(path.substr(0, slash));
    // A ".." taken at a root leaves nothing to resolve the rest against.
    if (!next) fail(fmt::sprintf("Can't open or create '%s'", rawPath));
    return next->get(path.substr(slash + 1));
}

}  // namespace quill
