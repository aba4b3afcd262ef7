// The containers a disc image comes in, known by their first bytes:
//
//   "CISO"      CSO file, versions 0, 1 and 2 (CsoImage)
//   "ZISO"      ZSO file (ZsoImage)
//   "DAX\0"     DAX file (DaxImage)
//   "MComprHD"  CHD file, version 5 (ChdImage)
//   "CVMH"      a header of 6144 bytes before the image
//
// and one that holds no image quill can read: PBP ("\0PBP") files, refused by name. A plain ISO image begins with zeros
// and is none of these.
#pragma once

#include "BlockImage.h"
#include "stream/Stream.h"

namespace quill {

// The block image whose magic starts the source at its current position, opened from there;
// null when the magic is none of the block formats'.
BlockImagePtr openBlockImage(const StreamPtr& source);

// Follows the containers from the stream's current position, in any nesting, down to the plain
// image they hold; a stream that starts with none of them is returned as it is.
StreamPtr unwrapContainers(StreamPtr s);

}  // namespace quill
