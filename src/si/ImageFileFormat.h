// The base of every picture file format. A format reads pictures from a stream, writes them,
// or updates an existing file; what a format does not provide fails with a fixed text. check
// recognises a format by its first bytes: it reads from the stream's current position, leaves
// the stream after what it read, and returns 10 for a magic match (TGA, which has none, 5 for
// a plausible header), 0 otherwise.
#pragma once

#include <string>
#include <vector>

#include "Image.h"
#include "stream/Stream.h"

namespace quill {

class ImageFileFormat {
public:
    virtual ~ImageFileFormat() = default;

    // The file-name forms run the stream form into memory and store what it wrote as fileName
    // (storeFile): a failure leaves an existing file of that name as it was.
    virtual bool update(const Image& image, const StreamPtr& target);
    virtual bool update(const Image& image, const std::string& fileName);
    virtual bool write(const Image& image, const StreamPtr& target);
    virtual bool write(const Image& image, const std::string& fileName);
    virtual ImagePtr read(const StreamPtr& source);
    virtual std::vector<ImagePtr> readAll(const StreamPtr& source);
    virtual std::string name() const;
    virtual int check(Stream& source);
};

// Stores what a stream form wrote as fileName, under a temporary name first, so that the file
// takes its place only complete. A stream form that wrote nothing and reported false (PSD's
// write, TIM2's update) creates or empties no file.
void storeFile(const std::string& fileName, const Bytes& written, bool result);

// Reads up to buffer.size() bytes, fewer only at the end of the stream; check uses it so that a
// short file scores 0 instead of failing.
std::size_t readUpTo(Stream& source, MutableByteSpan buffer);

}  // namespace quill
