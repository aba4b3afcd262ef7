// GIM, the PSP's texture file, read in both byte orders and written back in place.
//
// The first 16 bytes tell the byte order: "MIG.00.1PSP" and five zero bytes for little-endian
// files, ".GIM1.00", a zero byte, "PSP" and four zero bytes for big-endian ones. Blocks follow:
// a 16-byte header (u16 id, u16 unused, u32 block size counted from the header's first byte,
// two unused u32) and the content. Ids 2 (root) and 3 (picture) hold nested blocks, 4 is an
// image, 5 a palette (both decoded into GIM_Image), 0xFF file information (its content length
// is printed, on standard output unless setInformationOutput says otherwise, or nowhere); other ids are
// skipped. An image and a palette on the same level belong together.
//
// Writing converts a picture into the file's own pixel format and stores it over the old
// pixel data: the file's size, headers, palette size and pixel format never change. The format
// keeps the byte order and the images of the file being read, so reads through one instance
// must not overlap.
#pragma once

#include <cstdio>
#include <vector>

#include "GIM_Image.h"
#include "ImageFileFormat.h"

namespace quill {

class ImageFileFormat_GIM : public ImageFileFormat {
public:
    using ImageFileFormat::write;

    std::string name() const override { return "gim"; }
    // 10 for either magic, which also sets the byte order; 0 otherwise.
    int check(Stream& source) override;
    // Every image of the file, each with its palette.
    std::vector<ImagePtr> readAll(const StreamPtr& source) override;
    // The first image of the file.
    ImagePtr read(const StreamPtr& source) override;
    // target holds a GIM file, positioned at its start, readable, writeable and seekable.
    bool write(const Image& image, const StreamPtr& target) override;
    // Writes the picture into the existing file: the file is read, updated in memory and
    // replaced only when the update succeeded.
    bool write(const Image& image, const std::string& fileName) override;

    virtual void parseBlocks(int depth, const StreamPtr& source);

    bool littleEndian() const { return littleEndian_; }
    // Where the content length of file-information blocks is printed: standard output unless a
    // program that keeps its standard output for its own results moves it; null prints nothing.
    void setInformationOutput(std::FILE* output) { informationOutput_ = output; }

private:
    // dataEnd: the position in source beyond which the real stream has no bytes.
    void parseBlocks(int depth, const StreamPtr& source, std::uint64_t dataEnd);
    std::shared_ptr<GIM_Image> readImageBlock(const StreamPtr& content, std::uint64_t blockSize,
                                              std::uint64_t contentAvailable);

    bool littleEndian_ = true;
    std::FILE* informationOutput_ = stdout;
    std::vector<ImagePtr> images_;
};

}  // namespace quill
