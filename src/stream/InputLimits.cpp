#include "InputLimits.h"

#include <fmt/printf.h>

#include "base/Error.h"

namespace quill {

void checkInputSize(const std::string& name, std::uint64_t size, const InputLimit& limit)
{
    if (size > limit.bytes)
        fail(fmt::sprintf("'%s' is %d bytes, more than the %d bytes quill reads of %s", name, size, limit.bytes,
                          limit.kind));
}

void checkOutputSize(const std::string& name, std::uint64_t inputSize, std::uint64_t outputSize)
{
    if (outputSize <= limits::kOutputFree || outputSize / limits::kOutputFactor <= inputSize) return;
    fail(
        fmt::sprintf("'%s' (%d bytes) would become an image of %d bytes, more than %d times its size: its files "
                     "claim more than it holds",
                     name, inputSize, outputSize, limits::kOutputFactor));
}

void checkPictureSize(const char* format, std::uint64_t width, std::uint64_t height)
{
    // A picture of no pixels asks for no memory, whatever its other side says.
    if (width == 0 || height == 0) return;
    // Both sides are at most 32 bits in every format, so the product cannot overflow.
    if (width > limits::kPictureSide || height > limits::kPictureSide || width * height > limits::kPicturePixels)
        fail(fmt::sprintf("The %s picture is %dx%d pixels, more than quill reads of a picture (%d a side, %d in all)",
                          format, width, height, limits::kPictureSide, limits::kPicturePixels));
}

}  // namespace quill
