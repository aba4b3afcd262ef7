/*
 * Rewinds the input, then takes one writer through header, blocks and index in order.
 */
#include "write_cso.h"

namespace quill {

void write_cso(Stream& in, Stream& out, int level, const CsoProgress& progress, const CsoWriteOptions& options)
{
    in.seek(0);
    CsoWriter writer(out, in.size(), level, options, progress);
    writer.write_from(in);
    writer.finish();
}

}  // namespace quill
