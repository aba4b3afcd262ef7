// The patch archive linked into a front end. The bytes are defined by the library
// quill_patch_archive_data, which the build makes from the folder patch/ of the source tree;
// front ends link it, the core never does, so the tools that pack the archive can be built
// without it.
#pragma once

#include "base/Bytes.h"

namespace quill {

ByteSpan embeddedPatchArchive();

}  // namespace quill
