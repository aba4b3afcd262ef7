/*
 * Creates one shared instance of each picture format class and hands it to
 * ImageFileFormatProvider.
 */
#include "ImageFormats.h"

#include "ImageFileFormatProvider.h"
#include "ImageFileFormat_BMP.h"
#include "ImageFileFormat_GIM.h"
#include "ImageFileFormat_PNG.h"
#include "ImageFileFormat_PSD.h"
#include "ImageFileFormat_TGA.h"
#include "ImageFileFormat_TM2.h"

namespace quill {

void registerImageFormats()
{
    // Nothing here discovers formats by itself: a new one needs its header included above and its
    // own registerFormat line.
    ImageFileFormatProvider::registerFormat(std::make_shared<ImageFileFormat_BMP>());
    ImageFileFormatProvider::registerFormat(std::make_shared<ImageFileFormat_GIM>());
    ImageFileFormatProvider::registerFormat(std::make_shared<ImageFileFormat_PNG>());
    ImageFileFormatProvider::registerFormat(std::make_shared<ImageFileFormat_PSD>());
    ImageFileFormatProvider::registerFormat(std::make_shared<ImageFileFormat_TGA>());
    ImageFileFormatProvider::registerFormat(std::make_shared<ImageFileFormat_TM2>());
}

}  // namespace quill
