/*
 * Gives picture formats their default behaviour: the stream operations fail until a subclass
 * overrides them. The file-name forms call the virtual stream form of the same name on a
 * MemoryStream, then pass the collected bytes and its result to storeFile. An exception in the
 * stream form therefore ends the call before storeFile runs.
 */
#include "ImageFileFormat.h"

#include "base/Error.h"
#include "stream/MemoryStream.h"
#include "stream/PendingFile.h"

namespace quill {

namespace {

// Runs a stream form into memory and stores what it wrote as fileName.
template <class StreamForm>
bool storeWhatItWrites(const std::string& fileName, StreamForm form)
{
    auto written = std::make_shared<MemoryStream>();
    bool result = form(StreamPtr(written));
    storeFile(fileName, written->data(), result);
    return result;
}

}  // namespace

bool ImageFileFormat::update(const Image&, const StreamPtr&)
{
    fail("Updating not implemented");
}

bool ImageFileFormat::update(const Image& image, const std::string& fileName)
{
    return storeWhatItWrites(fileName, [&](const StreamPtr& target) { return update(image, target); });
}

bool ImageFileFormat::write(const Image&, const StreamPtr&)
{
    fail("Writing not implemented");
}

bool ImageFileFormat::write(const Image& image, const std::string& fileName)
{
    return storeWhatItWrites(fileName, [&](const StreamPtr& target) { return write(image, target); });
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

void storeFile(const std::string& fileName, const Bytes& written, bool result)
{
    // Both conditions count: false with some bytes still stores them, and true with no bytes
    // commits an empty file.
    if (written.empty() && !result) return;
    PendingFile file(fileName);
    file.write(written);
    file.commit();
}

std::size_t readUpTo(Stream& source, MutableByteSpan buffer)
{
    std::size_t done = 0;
    while (done < buffer.size()) {
        // One read may deliver less than asked, say 5 of 14 bytes; the next then asks for 9 behind
        // them, and only 0 ends the loop early.
        std::size_t got = source.read(buffer.subspan(done));
        if (got == 0) break;
        done += got;
    }
    return done;
}

}  // namespace quill
