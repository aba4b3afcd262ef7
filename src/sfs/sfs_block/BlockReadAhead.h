// Decodes the blocks of a BlockImage ahead of a reader that goes through them in order: groups
// of consecutive blocks are decoded on worker threads, each with a decoder of its own, and
// handed back in order. A few groups are in flight at a time, so memory stays bounded whatever
// the image's size. A group that fails to decode throws its decoder's message when the reader
// reaches it, not before: a reader that stops earlier never sees it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "BlockImage.h"
#include "stream/OrderedPipeline.h"

namespace quill {

// Makes every read-ahead made from now on decode on its reader's thread, as a build that cannot
// start threads always does: for a program that opens thousands of small images a second (a
// fuzz harness), where starting the threads of each would cost more than all the reading.
void setReadAheadInline(bool inlineOnly);

class BlockReadAhead {
public:
    struct Group {
        std::uint64_t first = 0;  // first block
        std::uint64_t count = 0;  // blocks, each blockSize() bytes but the image's last
        Bytes data;               // their plain bytes, back to back
    };

    // threads 0: every core (none at all after setReadAheadInline(true)).
    BlockReadAhead(BlockImagePtr image, unsigned threads = 0);
    ~BlockReadAhead();
    BlockReadAhead(const BlockReadAhead&) = delete;
    BlockReadAhead& operator=(const BlockReadAhead&) = delete;

    // Drops what is in flight and goes on from block b.
    void restart(std::uint64_t b);
    // The block the next group starts at (the image's block count at its end).
    std::uint64_t next_block() const { return next_; }
    // The next group in order, valid until the next call; fails with the decoder's message of a
    // block that does not decode. Past the image's last block: none.
    const Group* next();

    // Blocks per group.
    std::uint64_t group_blocks() const { return groupBlocks_; }

private:
    void fill();
    void decode(Group& group, unsigned worker);

    BlockImagePtr image_;
    std::uint64_t groupBlocks_;
    std::uint64_t next_ = 0;       // first block of the next group handed to the reader
    std::uint64_t submitted_ = 0;  // first block of the next group to decode
    bool holding_ = false;         // the front group is the reader's, popped on the next call
    std::vector<std::unique_ptr<BlockDecoder>> decoders_;
    // Last, so that its threads end before the decoders go.
    OrderedPipeline<Group> jobs_;
};

}  // namespace quill
