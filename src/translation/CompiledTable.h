// The translation table texts/<acro>.bin of a patch folder, compiled from the folder's
// texts/<acro>.po when first read, by the same code as quill-po2bin: a translator edits the PO
// file and builds at once, without a compiling step of their own.
#pragma once

#include <mutex>
#include <optional>

#include "base/Bytes.h"
#include "sfs/FS_Entry.h"
#include "texts/PoTable.h"

namespace quill {

// Reads the PO files beside `po` (in its folder) by language code: the tables that the
// untranslated entries of `po` take their texts from (see kUntranslatedFromField). A missing one
// fails, naming `name` (the file `po` stands for in messages).
PoLoader siblingPoLoader(const FS_EntryPtr& po, const std::string& name);

class CompiledTable : public FS_Entry {
public:
    CompiledTable(std::string name, FS_EntryPtr po);

    bool is_file() const override { return true; }
    bool is_dir() const override { return false; }
    // The PO file's times: the table is as new as its source.
    TimeMs creation_time() const override { return po_->creation_time(); }
    TimeMs access_time() const override { return po_->access_time(); }
    TimeMs modification_time() const override { return po_->modification_time(); }
    std::uint64_t size() override { return compiled().size(); }
    // The compiled records; a PO file that does not read fails with its file and line.
    StreamPtr open(OpenMode mode = OpenMode::Read, bool unbounded = false) override;

    const FS_EntryPtr& source() const { return po_; }

private:
    const Bytes& compiled();

    FS_EntryPtr po_;
    // The window and the build's worker may both ask for the table.
    std::mutex lock_;
    std::optional<Bytes> compiled_;
};

}  // namespace quill
