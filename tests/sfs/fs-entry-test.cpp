/*
 * Looks up paths in a small in-memory tree, then pins what a bare FS_Entry answers with nothing
 * overridden. Node links each child to its parent, so lookups can start at the root or at a leaf.
 */
#include <gtest/gtest.h>

#include "TestUtil.h"
#include "sfs/FS_Entry.h"

using namespace quill;

namespace {

// A minimal tree: folders that keep their children in order.
class Node : public FS_Entry {
public:
    using FS_Entry::FS_Entry;
    std::vector<FS_EntryPtr> children() override { return kids; }
    void add_child(const FS_EntryPtr& c) override
    {
        c->set_parent(this);
        kids.push_back(c);
    }
    std::shared_ptr<Node> add(const std::string& name)
    {
        auto n = std::make_shared<Node>(name);
        add_child(n);
        return n;
    }
    std::vector<FS_EntryPtr> kids;
};

}  // namespace

TEST(FS_Entry, PathResolution)
{
    auto root = std::make_shared<Node>("");
    auto a = root->add("a");
    auto b = a->add("b");
    auto c = b->add("c");
    // A second b, directly under the root, so that a lookup's result tells which of the two was
    // reached.
    auto rootB = root->add("b");
    auto x = root->add("x");

    EXPECT_EQ(root->get("a\\b//c"), c);
    EXPECT_EQ(root->get("a///b"), rootB);  // "a//b": after a, "/b" starts again at the root
    EXPECT_EQ(c->get("/x"), x);
    EXPECT_EQ(root->get(".."), nullptr);
    EXPECT_EQ(root->get("./x"), x);
    EXPECT_EQ(c->get("../../b/c"), c);
    EXPECT_EQ(c->path(), "/a/b/c");
    EXPECT_EQ(root->path(), "");
    EXPECT_THROW_MSG(root->get("a/"), "Can't open or create ''");
    EXPECT_THROW_MSG(root->get("A"), "Can't open or create 'A'");
    // Ending above the root gives null, as get("..") does, but a path that goes on from there
    // throws.
    EXPECT_THROW_MSG(root->get("../x"), "Can't open or create '../x'");
}

TEST(FS_Entry, BaseDefaults)
{
    FS_Entry e("e");
    EXPECT_TRUE(e.is_dir());
    EXPECT_FALSE(e.is_file());
    EXPECT_TRUE(e.exists());
    EXPECT_EQ(e.modification_time(), 0);
    EXPECT_THROW_MSG(e.open(), "Not implemented: 'open'");
    EXPECT_THROW_MSG(e.create_file("x"), "Not implemented: 'create_file'");
    EXPECT_THROW_MSG(e.create_dir("x"), "Not implemented: 'create_dir'");
    // The message names 'open', not 'size': the base size() goes through open().
    EXPECT_THROW_MSG(e.size(), "Not implemented: 'open'");
}
