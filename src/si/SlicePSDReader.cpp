/*
 * The window is fixed from the parent's position at construction, so place the parent first.
 */
#include "SlicePSDReader.h"

#include "stream/SliceStream.h"

namespace quill {

SlicePSDReader::SlicePSDReader(PSDReader& parent, std::uint64_t length)
    : PSDReader(std::make_shared<SliceStream>(parent.source(), parent.position(), parent.position() + length))
{
}

}  // namespace quill
