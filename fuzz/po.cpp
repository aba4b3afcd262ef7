// Fuzz harness for the translators' PO files: any input is read as PO text. A file that reads
// is compiled to a table, which must read back to the same ids and texts, and written as PO
// text again, which must read back to the same entries.
// Seed corpus: seeds/po (the shipped PO files).
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/Error.h"
#include "stream/MemoryStream.h"
#include "texts/PoTable.h"

namespace {

bool sameEntries(const quill::PoTable& a, const quill::PoTable& b)
{
    if (a.entries().size() != b.entries().size()) return false;
    for (std::size_t i = 0; i < a.entries().size(); ++i) {
        const quill::PoEntry &x = a.entries()[i], &y = b.entries()[i];
        if (x.id != y.id || x.text() != y.text()) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace quill;
    PoTable table;
    try {
        table = PoTable::readPoText(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.po");
    } catch (const Error&) {
        return 0;
    }
    MemoryStream compiled;
    table.writeTable(compiled);
    compiled.seek(0);
    if (!sameEntries(PoTable::readTable(compiled), table)) std::abort();
    PoTable again = PoTable::readPoText(table.toPoText(), "again.po");
    if (!sameEntries(again, table)) std::abort();
    return 0;
}
