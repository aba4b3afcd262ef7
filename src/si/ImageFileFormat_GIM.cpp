#include "ImageFileFormat_GIM.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <fmt/printf.h>

#include "base/Error.h"
#include "platform/Platform.h"
#include "stream/FileStream.h"
#include "stream/MemoryStream.h"
#include "stream/PendingFile.h"
#include "stream/SliceStream.h"

namespace quill {

namespace {

constexpr std::uint8_t kMagicLittle[16] = {'M', 'I', 'G', '.', '0', '0', '.', '1', 'P', 'S', 'P', 0, 0, 0, 0, 0};
constexpr std::uint8_t kMagicBig[16] = {'.', 'G', 'I', 'M', '1', '.', '0', '0', 0, 'P', 'S', 'P', 0, 0, 0, 0};

constexpr std::uint64_t kBlockHeaderSize = 16;
// Real files nest three levels (root, picture, image); the limit only keeps a crafted file from
// recursing until the stack runs out.
constexpr int kMaxDepth = 16;

std::uint16_t tileWidthOf(std::uint16_t format)
{
    switch (format) {
        case 0:
            return 8;
        case 3:
            return 4;
        case 4:
            return 32;
        case 5:
            return 16;
        default:
            fail(fmt::sprintf("Unknown image type (%d)", format));
    }
}

}  // namespace

int ImageFileFormat_GIM::check(Stream& source)
{
    std::uint8_t magic[16];
    if (readUpTo(source, magic) != sizeof magic) return 0;
    if (std::memcmp(magic, kMagicBig, 16) == 0) {
        littleEndian_ = false;
        return 10;
    }
    if (std::memcmp(magic, kMagicLittle, 16) == 0) {
        littleEndian_ = true;
        return 10;
    }
    return 0;
}

std::vector<ImagePtr> ImageFileFormat_GIM::readAll(const StreamPtr& source)
{
    if (check(*source) == 0) fail("Not a GIM file");
    images_.clear();
    parseBlocks(0, source);
    return images_;
}

ImagePtr ImageFileFormat_GIM::read(const StreamPtr& source)
{
    std::vector<ImagePtr> images = readAll(source);
    if (images.empty()) fail("Not found images in GIM file");
    return images.front();
}

bool ImageFileFormat_GIM::write(const Image& image, const StreamPtr& target)
{
    auto gim = std::static_pointer_cast<GIM_Image>(read(target));
    gim->copyFrom(image, false);
    gim->writePixels();
    return true;
}

bool ImageFileFormat_GIM::write(const Image& image, const std::string& fileName)
{
    // The update runs on a copy in memory, and the copy replaces the file only once it is
    // complete: a picture that cannot be stored, or a disk that fills up, leaves the GIM as it
    // was. It is an update in place all the same: the file is opened for writing first (a
    // file the user may not write is refused, not replaced), and it stays the file the name
    // stood for (a link is followed) with its permissions.
    FileStream original(fileName, FileMode::ReadWrite);
    auto copy = std::make_shared<MemoryStream>(original.readToEnd());
    original.close();
    bool result = write(image, StreamPtr(copy));
    std::error_code error;
    std::filesystem::path target = std::filesystem::canonical(platform::fsPath(fileName), error);
    if (error) target = platform::fsPath(fileName);
    PendingFile file(platform::utf8Of(target));
    const std::filesystem::file_status status = std::filesystem::status(target, error);
    if (!error) std::filesystem::permissions(platform::fsPath(file.path()), status.permissions(), error);
    file.write(copy->data());
    file.commit();
    return result;
}

void ImageFileFormat_GIM::parseBlocks(int depth, const StreamPtr& source)
{
    parseBlocks(depth, source, source->size());
}

void ImageFileFormat_GIM::parseBlocks(int depth, const StreamPtr& source, std::uint64_t dataEnd)
{
    if (depth > kMaxDepth) fail("GIM blocks nested too deeply");
    std::shared_ptr<GIM_Image> image;
    std::shared_ptr<GIM_Image> palette;
    while (!source->eof()) {
        std::uint64_t p = source->position();
        // Fewer than 16 bytes cannot hold a block: trailing padding, not data.
        if (source->size() - p < kBlockHeaderSize) break;
        // The block is declared but its header is not in the file.
        if (dataEnd < p + kBlockHeaderSize) fail("Truncated GIM file");
        std::uint8_t h[kBlockHeaderSize];
        source->readExact(h);
        std::uint16_t id = le16(h);
        std::uint64_t size = le32(h + 4);
        if (!littleEndian_) {
            id = be16(h);
            size = be32(h + 4);
        }
        // A block that does not even cover its own header would never move the parse forward.
        if (size < kBlockHeaderSize) fail(fmt::sprintf("Invalid GIM block size %d", size));

        auto content = std::make_shared<SliceStream>(source, p + kBlockHeaderSize, p + size);
        std::uint64_t contentSize = size - kBlockHeaderSize;
        std::uint64_t contentAvailable = std::min(contentSize, dataEnd - (p + kBlockHeaderSize));
        switch (id) {
            case 2:
            case 3:
                parseBlocks(depth + 1, content, contentAvailable);
                break;
            case 4:
                image = readImageBlock(content, size, contentAvailable);
                break;
            case 5:
                palette = readImageBlock(content, size, contentAvailable);
                break;
            case 0xFF:
                if (informationOutput_) {
                    fmt::fprintf(informationOutput_, "%d\n", contentSize);
                    std::fflush(informationOutput_);
                }
                break;
            default:
                break;
        }
        source->seek(std::int64_t(p + size));
    }
    if (image && palette) image->setPaletteImage(palette);
    if (image) images_.push_back(image);
}

std::shared_ptr<GIM_Image> ImageFileFormat_GIM::readImageBlock(const StreamPtr& content, std::uint64_t blockSize,
                                                               std::uint64_t contentAvailable)
{
    auto image = std::make_shared<GIM_Image>();
    if (contentAvailable < GimImageHeader::kSize) fail("Truncated GIM file");
    image->readHeader(*content, littleEndian_);
    GimImageHeader& h = image->header();
    h.tileWidth = tileWidthOf(h.format);
    if (h.bpp != 4 && h.bpp != 8 && h.bpp != 16 && h.bpp != 32) fail(fmt::sprintf("Unprocessed BPP (%d)", h.bpp));
    // The tile loops step by the tile height.
    if (h.tileHeight == 0) fail("GIM tile height of 0");
    // Every tile must be in the block and in the file before the picture sizes its pixels: a
    // header may claim up to 65535 × 65535 pixels in a file of a few bytes.
    std::uint64_t window = blockSize - kBlockHeaderSize;
    window = window > GimImageHeader::kSize ? window - GimImageHeader::kSize : 0;
    std::uint64_t present = contentAvailable - GimImageHeader::kSize;
    if (image->pixelDataBytes() > std::min(window, present))
        fail(fmt::sprintf("Truncated GIM image data (%dx%d, %d bits per pixel)", h.width, h.height, h.bpp));
    image->setPixelStream(
        std::make_shared<SliceStream>(content, GimImageHeader::kSize, GimImageHeader::kSize + window));
    image->allocatePixels();
    image->readPixels();
    return image;
}

}  // namespace quill
