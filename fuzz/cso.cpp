// Fuzz harness for the CSO stream: any input is opened as a CSO file and the image it holds is
// read front to back, then again block by block from the back, which makes the stream load
// blocks out of order. Both readings must give the same bytes; failures are quill::Error.
// Reading is capped, since a small file can stand for gigabytes of zeros.
// Seed corpus: seeds/cso (small CSO files made by fuzz/make-seeds) and the corpus folder cso/.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "sfs/sfs_iso/CSOStream.h"
#include "stream/Error.h"
#include "stream/MemoryStream.h"

namespace {

using namespace quill;

constexpr std::uint64_t kReadLimit = 4 << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::unique_ptr<CSOStream> cso;
    try {
        cso = std::make_unique<CSOStream>(std::make_shared<MemoryStream>(Bytes(data, data + size)));
    } catch (const Error&) {
        return 0;
    }
    const std::uint64_t length = std::min(cso->size(), kReadLimit);
    Bytes forward(length);
    try {
        cso->readExact(MutableByteSpan(forward.data(), forward.size()));
    } catch (const Error&) {
        return 0;
    }
    const std::uint64_t block = cso->header().block_size;
    Bytes piece;
    for (std::uint64_t start = (length == 0 ? 0 : (length - 1) / block * block);; start -= block) {
        std::uint64_t n = std::min(block, length - start);
        piece.resize(n);
        cso->seek(std::int64_t(start));
        cso->readExact(MutableByteSpan(piece.data(), piece.size()));
        if (!std::equal(piece.begin(), piece.end(), forward.begin() + std::int64_t(start))) std::abort();
        if (start == 0) break;
    }
    // Reading at the end gives nothing.
    cso->seek(std::int64_t(cso->size()));
    std::uint8_t byte;
    if (cso->read(MutableByteSpan(&byte, 1)) != 0) std::abort();
    return 0;
}
