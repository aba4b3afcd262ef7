// A window onto a disc image whose close() leaves the image open: every file of an image is
// such a window, and closing a file must not close the image under the other files.
#pragma once

#include "stream/SliceStream.h"

namespace quill {

class SliceStreamNoClose : public SliceStream {
public:
    using SliceStream::SliceStream;
    void close() override {}
};

}  // namespace quill
