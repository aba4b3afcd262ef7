// Fuzz harness for the translation tables: any input is loaded as a compiled table
// (texts/<acro>.bin) with a string processor that maps a few characters to glyph codes, and every
// text is fetched through it. A table that loads is written out again record by record and must
// load to the same table, and the translators' tools must read the same table from it.
// Seed corpus: seeds/texts (the shipped tables, compiled).
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "base/Error.h"
#include "stream/MemoryStream.h"
#include "texts/PoTable.h"
#include "texts/StringProcessor.h"
#include "texts/Translate.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace quill;
    // Unknown ids print a line each.
    static bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;
    (void)quiet;
    StringProcessor processor;
    processor.mapByte(U'¡', 0xA1);
    processor.mapByte(U'ñ', 0xA2);
    processor.map(U'…', "...");
    Translate table;
    table.setProcessor(&processor);
    MemoryStream in(Bytes(data, data + size));
    try {
        table.load(in);
    } catch (const Error&) {
        return 0;
    }
    MemoryStream again;
    for (const auto& [id, text] : table.table()) {
        try {
            (void)table.get(id);
        } catch (const Error&) {
            // Text that is not UTF-8.
        }
        writeTranslationRecord(again, id, text);
    }
    (void)table.get("no such id");
    again.seek(0);
    Translate reloaded;
    reloaded.load(again);
    if (reloaded.table() != table.table()) std::abort();

    // The tools read the same records in file order, and a later record with an id already seen
    // replaces the earlier one there too.
    in.seek(0);
    try {
        PoTable records = PoTable::readTable(in);
        if (records.entries().size() != table.table().size()) std::abort();
        for (const PoEntry& entry : records.entries())
            if (table.table().at(entry.id) != entry.text()) std::abort();
    } catch (const Error&) {
    }
    return 0;
}
