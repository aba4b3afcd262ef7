// An entry of any tree (an image being read, the patch archive), opened for reading on first use.
#pragma once

#include "StreamLatent.h"
#include "sfs/FS_Entry.h"

namespace quill {

class FS_Entry_Latent : public StreamLatent {
public:
    explicit FS_Entry_Latent(FS_EntryPtr entry) : entry_(std::move(entry)) {}
    StreamPtr create() override { return entry_->open(OpenMode::Read, false); }
    const FS_EntryPtr& entry() const { return entry_; }

private:
    FS_EntryPtr entry_;
};

}  // namespace quill
