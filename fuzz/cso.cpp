// Fuzz harness for the compressed image readers (CSO versions 0, 1 and 2, ZSO, DAX): any input is
// opened as the block image its magic names, and the image it holds is read front to back, then
// again block by block from the back, which makes the stream load blocks out of order. Both
// readings must give the same bytes; failures are quill::Error. Reading is capped, since a small
// file can stand for gigabytes of zeros. Reading ahead runs inline, as in a build without
// threads: the same code, without starting a set of threads for every input.
// Seed corpus: seeds/cso (small files of each format made by fuzz/make-seeds) and the corpus
// folder cso/.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "base/Error.h"
#include "sfs/sfs_block/BlockImageStream.h"
#include "sfs/sfs_block/DiscContainers.h"
#include "stream/MemoryStream.h"

namespace {

using namespace quill;

constexpr std::uint64_t kReadLimit = 4 << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool inlineReadAhead = (setReadAheadInline(true), true);
    (void)inlineReadAhead;
    std::unique_ptr<BlockImageStream> stream;
    try {
        BlockImagePtr image = openBlockImage(std::make_shared<MemoryStream>(Bytes(data, data + size)));
        if (!image) return 0;
        stream = std::make_unique<BlockImageStream>(std::move(image));
    } catch (const Error&) {
        return 0;
    }
    const std::uint64_t length = std::min(stream->size(), kReadLimit);
    Bytes forward(length);
    try {
        stream->readExact(MutableByteSpan(forward.data(), forward.size()));
    } catch (const Error&) {
        return 0;
    }
    const std::uint64_t block = stream->image().blockSize();
    Bytes piece;
    for (std::uint64_t start = (length == 0 ? 0 : (length - 1) / block * block);; start -= block) {
        std::uint64_t n = std::min(block, length - start);
        piece.resize(n);
        stream->seek(std::int64_t(start));
        stream->readExact(MutableByteSpan(piece.data(), piece.size()));
        if (!std::equal(piece.begin(), piece.end(), forward.begin() + std::int64_t(start))) std::abort();
        if (start == 0) break;
    }
    // Reading at the end gives nothing.
    stream->seek(std::int64_t(stream->size()));
    std::uint8_t byte;
    if (stream->read(MutableByteSpan(&byte, 1)) != 0) std::abort();
    return 0;
}
