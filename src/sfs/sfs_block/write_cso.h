// Compresses a finished plain disc image into a CSO file (see CsoWriter.h).
#pragma once

#include "CsoWriter.h"

namespace quill {

// Writes `in` from its start to `out` from its start. Fails rather than writing a file that
// would reach 2 GiB, since bit 31 of the index is the stored-block flag.
void write_cso(Stream& in, Stream& out, int level, const CsoProgress& progress = {},
               const CsoWriteOptions& options = {});

}  // namespace quill
