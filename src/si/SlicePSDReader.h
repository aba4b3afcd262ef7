// A PSDReader over the window [current position, current position + length) of another
// reader: a section of the document can be walked without leaving it.
#pragma once

#include "PSDReader.h"

namespace quill {

class SlicePSDReader : public PSDReader {
public:
    SlicePSDReader(PSDReader& parent, std::uint64_t length);
};

}  // namespace quill
