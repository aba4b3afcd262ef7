// Fuzz harness for the picture readers: any input is read by every format. Each read must end
// in a picture or a quill::Error, and must not ask for more memory than the input can describe
// (run with -malloc_limit_mb). A picture that was read is written as PNG and read back, and must
// come back with the same colours; an indexed GIM also takes the picture back in place.
// Seed corpus: seeds/picture (tests/data/si and the GIM pictures of the patch) and the corpus
// folders pngsuite/, bmpsuite/, tga/, psd/.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "base/Error.h"
#include "si/ImageFileFormatProvider.h"
#include "si/ImageFormats.h"
#include "stream/MemoryStream.h"

namespace {

using namespace quill;

// Every picture with pixels can be written, indices past its palette included (they are
// written as the colours they show), so a failure to write is a finding.
void checkPngRoundTrip(const Image& image)
{
    if (image.width() <= 0 || image.height() <= 0) return;
    auto png = std::make_shared<MemoryStream>();
    ImageFileFormatProvider::find("png").write(image, StreamPtr(png));
    png->seek(0);
    ImagePtr back = ImageFileFormatProvider::find("png").read(png);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (back->getColor(x, y) != image.getColor(x, y)) {
                std::fprintf(stderr, "PNG round trip changed pixel (%d, %d)\n", x, y);
                std::abort();
            }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The GIM reader prints the length of file-information blocks.
    static bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;
    (void)quiet;
    registerImageFormats();
    const Bytes input(data, data + size);
    for (ImageFileFormat* format : ImageFileFormatProvider::all()) {
        auto stream = std::make_shared<MemoryStream>(input);
        ImagePtr image;
        try {
            image = format->read(stream);
        } catch (const Error&) {
            continue;
        }
        if (!image) continue;
        checkPngRoundTrip(*image);
        for (const ImagePtr& frame : image->frames()) checkPngRoundTrip(*frame);
        if (format->name() == "gim") {
            auto copy = std::make_shared<MemoryStream>(input);
            format->write(*image, StreamPtr(copy));
            if (copy->size() != input.size()) std::abort();
        }
    }
    return 0;
}
