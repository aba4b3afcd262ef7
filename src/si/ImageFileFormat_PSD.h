// The merged (composite) picture of an Adobe Photoshop document, version 1, greyscale or RGB,
// of 8 or 16 bits per channel (16-bit samples keep their high byte), read into a Bitmap32;
// layers are not decoded and documents are not written.
//
// Big-endian. Five sections: the 26-byte header ("8BPS", u16 version, 6 reserved bytes, u16
// channel count, u32 height, u32 width, u16 bits per channel, u16 colour mode), colour mode data
// (u32 length, skipped), image resources (u32 length, then "8BIM" blocks, walked), layer and
// mask information (u32 length, skipped) and the image data: u16 compression (0 raw, 1 PackBits
// with a table of row byte counts first), then each channel as height rows of width samples.
// The colour channels (grey, or red, green and blue) come first; the next one, when there is
// one, is alpha, and the picture is opaque without it.
#pragma once

#include "ImageFileFormat.h"

namespace quill {

class PSDReader;

class ImageFileFormat_PSD : public ImageFileFormat {
public:
    using ImageFileFormat::write;

    std::string name() const override { return "psd"; }
    // 10 for "8BPS".
    int check(Stream& source) override;
    ImagePtr read(const StreamPtr& source) override;
    // Documents are not written: writes nothing and returns false.
    bool write(const Image& image, const StreamPtr& target) override;

private:
    static ImagePtr readDocument(const StreamPtr& source);
    static void walkResources(PSDReader& reader);
};

}  // namespace quill
