// A host folder as an entry tree: names in order, kinds, sizes and contents, links that stay
// inside followed, and the refusals of links that leave, loop, or lead nowhere.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "TestUtil.h"
#include "sfs/HostFolder.h"
#include "stream/FileStream.h"

using namespace quill;
namespace fs = std::filesystem;

namespace {

// The parent folders come first because ofstream does not create them. The temporary stream closes
// at the end of the statement, so the text is on disk before the caller goes on.
void write(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

}  // namespace

TEST(HostFolder, ReadsTheTree)
{
    test::TempDir dir;
    // The root is a subfolder, so that "../patch/a.txt" exists on the host and only the entry tree
    // can refuse it.
    fs::path root = dir.path() / "patch";
    write(root / "texts/en.po", "po");
    write(root / "b.txt", "bee");
    write(root / "a.txt", "a");
    fs::create_directories(root / "images/xx");
    // The target counts from the link's own folder, texts, so it means root/b.txt and stays
    // inside.
    fs::create_symlink("../b.txt", root / "texts/link.txt");

    HostFolderPtr folder = HostFolder::read(root.string());
    EXPECT_EQ(folder->list(), (std::vector<std::string>{"a.txt", "b.txt", "images", "texts"}));
    EXPECT_TRUE(folder->get("images/xx")->is_dir());
    EXPECT_TRUE(folder->get("images/xx")->children().empty());
    FS_EntryPtr b = folder->get("b.txt");
    EXPECT_TRUE(b->is_file());
    EXPECT_EQ(b->size(), 3u);
    EXPECT_EQ(b->read_all(), toBytes("bee"));
    EXPECT_EQ(b->path(), root.string() + "/b.txt");
    EXPECT_EQ(folder->get("texts/link.txt")->read_all(), toBytes("bee"));
    EXPECT_THROW_MSG(folder->get("images")->open(), "Can't open folder '" + root.string() + "/images'");
    // ".." above the root leads nowhere.
    EXPECT_THROW_MSG(folder->get("../patch/a.txt"), "Can't open or create '../patch/a.txt'");
}

TEST(HostFolder, RefusesWhatLeadsOutside)
{
    test::TempDir dir;
    // This file has to exist, or the "outside" link would be dangling instead.
    write(dir.path() / "secret.txt", "secret");
    struct Case {
        const char* name;
        const char* target;  // of the link root/x/link
        std::string message;
    };
    // Targets count from root/x: "../../secret.txt" is the file beside the root, and ".." is the
    // root itself, which holds the link.
    const std::vector<Case> cases = {
        {"outside", "../../secret.txt", "' leads outside the folder"},
        {"absolute", "/", "' leads outside the folder"},
        {"loop", "..", "' loops back to a folder above it"},
        {"dangling", "nowhere", "' can't be followed: No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path root = dir.path() / c.name;
        write(root / "x/file.txt", "x");
        fs::create_symlink(c.target, root / "x/link");
        // read() itself throws, before any entry is asked for, so one bad link refuses the whole
        // folder and each case needs its own root.
        EXPECT_THROW_MSG(HostFolder::read(root.string()), "The link '" + root.string() + "/x/link" + c.message);
    }
    fs::path fifo = dir.path() / "fifo";
    write(fifo / "ok.txt", "x");
    // Opening a pipe that has no writer would block, so it has to be refused by its kind.
    ASSERT_EQ(::mkfifo((fifo / "pipe").c_str(), 0600), 0);
    EXPECT_THROW_MSG(HostFolder::read(fifo.string()), "'" + fifo.string() + "/pipe' is neither a file nor a folder");
    EXPECT_THROW_MSG(HostFolder::read((dir.path() / "secret.txt").string()),
                     "'" + (dir.path() / "secret.txt").string() + "' is not a folder");
}
