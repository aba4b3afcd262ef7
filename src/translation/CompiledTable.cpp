#include "CompiledTable.h"

#include "stream/MemoryStream.h"
#include "texts/PoTable.h"

namespace quill {

CompiledTable::CompiledTable(std::string name, FS_EntryPtr po) : FS_Entry(std::move(name)), po_(std::move(po)) {}

const Bytes& CompiledTable::compiled()
{
    std::lock_guard<std::mutex> guard(lock_);
    if (!compiled_) {
        Bytes text = po_->read_all();
        compiled_ =
            compilePoText(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()), po_->path());
    }
    return *compiled_;
}

StreamPtr CompiledTable::open(OpenMode, bool)
{
    return std::make_shared<MemoryStream>(compiled());
}

}  // namespace quill
