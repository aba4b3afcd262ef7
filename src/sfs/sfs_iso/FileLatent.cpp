/*
 * Opens the stored host path as a read-only stream, anew per call.
 */
#include "FileLatent.h"

#include "stream/FileStream.h"

namespace quill {

StreamPtr FileLatent::create()
{
    return std::make_shared<FileStream>(file_name_, FileMode::Read);
}

}  // namespace quill
