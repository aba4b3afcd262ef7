// Fuzz harness for the ZIP reader: any input is indexed as an archive, then every entry is
// opened and read. Each step ends in data or a quill::Error; an entry read twice gives the same
// bytes both times, through read_all and through its stream alike.
// Seed corpus: seeds/zip (made by fuzz/make-seeds) and the corpus folder zip/.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "base/Error.h"
#include "sfs/sfs_zip/ZipArchive.h"
#include "stream/MemoryStream.h"

namespace {

using namespace quill;

void readEntry(FS_Entry& entry)
{
    Bytes first;
    try {
        first = entry.read_all();
    } catch (const Error&) {
        return;
    }
    StreamPtr stream = entry.open();
    if (stream->readToEnd() != first) std::abort();
    entry.close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::shared_ptr<ZipArchive> archive;
    try {
        archive = std::make_shared<ZipArchive>(std::make_shared<MemoryStream>(Bytes(data, data + size)));
    } catch (const Error&) {
        return 0;
    }
    // A work list, not recursion: names may nest thousands of folders deep.
    std::vector<FS_EntryPtr> pending = archive->children();
    while (!pending.empty()) {
        FS_EntryPtr entry = std::move(pending.back());
        pending.pop_back();
        if (entry->is_file()) readEntry(*entry);
        for (FS_EntryPtr& child : entry->children()) pending.push_back(std::move(child));
    }
    return 0;
}
