/*
 * Compiles a PO file into table bytes on first use and keeps them for later calls, fetching the
 * sibling languages it refers to through a loader.
 */
#include "CompiledTable.h"

#include <fmt/printf.h>

#include "PatchLayout.h"
#include "base/Error.h"
#include "stream/MemoryStream.h"
#include "texts/PoTable.h"

namespace quill {

PoLoader siblingPoLoader(const FS_EntryPtr& po, const std::string& name)
{
    // The lambda holds its own copies of `po` and `name`, so the loader stays usable after the
    // caller's arguments are gone.
    return [po, name](const std::string& acro) {
        FS_Entry* folder = po->parent();
        FS_EntryPtr from = folder ? folder->find_child(acro + ".po") : nullptr;
        if (!from || !isPatchFile(*from))
            fail(fmt::sprintf("%s: %s names '%s', and %s.po is not beside it", name, kUntranslatedFromField, acro,
                              acro));
        Bytes text = from->read_all(limits::kPo);
        return PoTable::readPoText(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()),
                                   from->path());
    };
}

CompiledTable::CompiledTable(std::string name, FS_EntryPtr po) : FS_Entry(std::move(name)), po_(std::move(po)) {}

const Bytes& CompiledTable::compiled()
{
    std::lock_guard<std::mutex> guard(lock_);
    // When reading or compiling throws, `compiled_` stays empty and the next call tries again.
    if (!compiled_) {
        Bytes text = po_->read_all(limits::kPo);
        compiled_ = compilePoText(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()),
                                  po_->path(), siblingPoLoader(po_, po_->path()));
    }
    // The reference outlives the lock: once set, the bytes are not replaced.
    return *compiled_;
}

StreamPtr CompiledTable::open(OpenMode, bool)
{
    return std::make_shared<MemoryStream>(compiled());
}

}  // namespace quill
