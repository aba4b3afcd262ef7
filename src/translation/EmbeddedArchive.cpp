// Compiled only into quill_patch_archive_data, beside the generated assembler file that
// includes the ZIP and defines the two symbols below.
#include "EmbeddedArchive.h"

extern "C" const std::uint8_t quill_patch_archive_start[];
extern "C" const std::uint8_t quill_patch_archive_end[];

namespace quill {

ByteSpan embeddedPatchArchive()
{
    return ByteSpan(quill_patch_archive_start, std::size_t(quill_patch_archive_end - quill_patch_archive_start));
}

}  // namespace quill
