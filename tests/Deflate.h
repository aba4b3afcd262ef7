// Deflate for the tests that build compressed data by hand (ZIP entries, CSO and DAX blocks).
#pragma once

#include <zlib.h>

#include "base/Bytes.h"

namespace quill::test {

// `data` deflated at `level`; windowBits as zlib takes them (-15: raw, 15: with the zlib header
// and trailer).
inline Bytes deflateData(ByteSpan data, int level, int windowBits)
{
    z_stream z{};
    deflateInit2(&z, level, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
    Bytes out(deflateBound(&z, uLong(data.size())));
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = uInt(data.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// `data` deflated at `level` without a zlib header or trailer, as ZIP and CSO store it.
inline Bytes rawDeflate(ByteSpan data, int level = 9)
{
    return deflateData(data, level, -15);
}

// `data` as a zlib stream, header and trailer included, as DAX stores it.
inline Bytes zlibDeflate(ByteSpan data, int level = 9)
{
    return deflateData(data, level, 15);
}

}  // namespace quill::test
