// A stream that exists already (bytes built in memory), given the latent interface so that
// the writer treats every source alike.
#pragma once

#include "StreamLatent.h"

namespace quill {

class DummyLatent : public StreamLatent {
public:
    explicit DummyLatent(StreamPtr wrapped) : wrapped_(std::move(wrapped)) {}
    StreamPtr create() override { return wrapped_; }

private:
    StreamPtr wrapped_;
};

}  // namespace quill
