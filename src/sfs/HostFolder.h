// A folder of the host's file system as an entry tree, read only: how a translator's patch
// folder (laid out like the patch archive) is read. The whole tree of names is read when the
// folder is opened; file contents are opened when asked for.
//
// The names in the folder are outside input, like the names of an archive: no host path is ever
// made from anything but the folder's own path and names that the folder listed, and symbolic
// links are followed only while they stay inside the folder. A link that leads outside, that
// cannot be followed or that loops back to a folder above it, and anything that is neither a
// file nor a folder, refuses the whole folder when it is opened.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "FS_Entry.h"

namespace quill {

class HostFolder;
using HostFolderPtr = std::shared_ptr<HostFolder>;

class HostFolder : public FS_Entry {
public:
    // Reads the tree below `root`. The root entry is named `root` as given, so that the paths
    // of its entries read as host paths in messages ("mypatch/texts/xx.po").
    static HostFolderPtr read(const std::string& root);

    std::vector<FS_EntryPtr> children() override;
    FS_EntryPtr find_child(const std::string& name) override;
    bool is_file() const override { return !directory_; }
    bool is_dir() const override { return directory_; }
    TimeMs creation_time() const override { return modified_; }
    TimeMs access_time() const override { return modified_; }
    TimeMs modification_time() const override { return modified_; }
    std::uint64_t size() override { return size_; }
    // A file's content from the host, read only; both arguments are ignored.
    StreamPtr open(OpenMode mode = OpenMode::Read, bool unbounded = false) override;
    // Adds an entry made elsewhere (a file computed from the folder's own files), replacing a
    // child of the same name.
    void add_child(const FS_EntryPtr& child) override;

    // Where the content is read from: the host path with every link resolved.
    const std::string& host_path() const { return host_; }

private:
    HostFolder(std::string name, std::string host, bool directory);

    struct Scan;
    void readChildren(Scan& scan);

    std::string host_;
    std::string rootHost_;  // the root's resolved path, which every host path must stay under
    bool directory_ = false;
    TimeMs modified_ = kInvalidTime;
    std::uint64_t size_ = 0;
    std::map<std::string, FS_EntryPtr> children_;
};

}  // namespace quill
