#include "ImageFileFormat.h"

#include "stream/Error.h"
#include "stream/FileStream.h"

namespace quill {

bool ImageFileFormat::update(const Image&, const StreamPtr&)
{
    fail("Updating not implemented");
}

bool ImageFileFormat::update(const Image& image, const std::string& fileName)
{
    auto file = std::make_shared<FileStream>(fileName, FileMode::WriteNew);
    bool result = update(image, StreamPtr(file));
    file->close();
    return result;
}

bool ImageFileFormat::write(const Image&, const StreamPtr&)
{
    fail("Writing not implemented");
}

bool ImageFileFormat::write(const Image& image, const std::string& fileName)
{
    auto file = std::make_shared<FileStream>(fileName, FileMode::WriteNew);
    bool result = write(image, StreamPtr(file));
    file->close();
    return result;
}

ImagePtr ImageFileFormat::read(const StreamPtr&)
{
    fail("Reading not implemented");
}

std::vector<ImagePtr> ImageFileFormat::readAll(const StreamPtr&)
{
    fail("Multiple reading not implemented");
}

std::string ImageFileFormat::name() const
{
    return "null";
}

int ImageFileFormat::check(Stream&)
{
    return 0;
}

std::size_t readUpTo(Stream& source, MutableByteSpan buffer)
{
    std::size_t done = 0;
    while (done < buffer.size()) {
        std::size_t got = source.read(buffer.subspan(done));
        if (got == 0) break;
        done += got;
    }
    return done;
}

}  // namespace quill
