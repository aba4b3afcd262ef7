// Fuzz harness for the disc image reader: any input is loaded as an image (plain, CSO, ZSO, DAX
// or CVMH: the reader unwraps whichever it finds), its tree is walked, every file is opened and
// read, and every path found is looked up again. Each step ends in its result or a quill::Error.
// Reading is capped per file and per input, since a small CSO file can stand for gigabytes of
// zeros that prove nothing more. Reading ahead runs inline, as in a build without threads: the
// same code, without starting a set of threads for every input.
// Seed corpus: seeds/iso (a small image made by fuzz/make-seeds, plain and in every container)
// and the corpus folders iso/, cso/.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "base/Error.h"
#include "sfs/sfs_block/BlockReadAhead.h"
#include "sfs/sfs_iso/Iso.h"
#include "stream/MemoryStream.h"

namespace {

using namespace quill;

constexpr std::uint64_t kReadPerFile = 64 << 10;
constexpr std::uint64_t kReadPerInput = 512 << 10;

void readFile(FS_Entry& file, std::uint64_t& budget)
{
    StreamPtr stream = file.open();
    std::uint64_t declared = file.size();
    std::uint64_t want = std::min({declared, kReadPerFile, budget});
    Bytes buffer(64 * 1024);
    std::uint64_t got = 0;
    while (got < want) {
        std::size_t n = stream->read(
            MutableByteSpan(buffer.data(), std::size_t(std::min<std::uint64_t>(buffer.size(), want - got))));
        if (n == 0) std::abort();  // a file that opened must have all its declared bytes
        got += n;
    }
    budget -= got;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool inlineReadAhead = (setReadAheadInline(true), true);
    (void)inlineReadAhead;
    std::shared_ptr<Iso> iso;
    try {
        iso = std::make_shared<Iso>(std::make_shared<MemoryStream>(Bytes(data, data + size)));
    } catch (const Error&) {
        return 0;
    }
    std::uint64_t budget = kReadPerInput;
    std::vector<FS_EntryPtr> pending = iso->children();
    std::vector<std::string> paths;
    while (!pending.empty()) {
        FS_EntryPtr entry = std::move(pending.back());
        pending.pop_back();
        paths.push_back(entry->path());
        if (entry->is_file()) {
            try {
                readFile(*entry, budget);
            } catch (const Error&) {
            }
        }
        for (FS_EntryPtr& child : entry->children()) pending.push_back(std::move(child));
    }
    for (const std::string& path : paths) {
        try {
            (void)iso->get(path);
        } catch (const Error&) {
        }
    }
    return 0;
}
