// Fuzz harness for the script tools: any input is tried both as a compiled script and as a
// source. A compiled script must either be refused with an error or disassemble to a source
// that assembles to the same bytes; a source must either fail with an error or assemble to a
// script that survives the same round trip. The round trip holds with no table and with a
// table that knows every id of one or two letters or digits: a disassembled source must never
// hold a text that a table would replace. Seed corpus: seeds/script (the sources of
// patch/script and the scripts they assemble to).
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "assembler/Assembler.h"
#include "assembler/Disassembler.h"
#include "base/Error.h"
#include "stream/MemoryStream.h"

namespace {

// Ids of one or two characters, each translated to a text no script source would write.
const quill::Translate& shortIds()
{
    static const quill::Translate table = [] {
        quill::Translate t;
        const std::string chars = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";
        t.table()[""] = "<empty id>";
        for (char a : chars) {
            t.table()[std::string(1, a)] = "<id>";
            for (char b : chars) t.table()[std::string{a, b}] = "<id>";
        }
        return t;
    }();
    return table;
}

quill::Bytes assemble(const std::string& source, const quill::Translate* table = nullptr)
{
    quill::MemoryStream in(quill::toBytes(source)), out;
    quill::Assembler assembler;
    assembler.setTranslate(table);
    assembler.assemble(in, out);
    return out.data();
}

void roundTrip(const quill::Bytes& script)
{
    std::string source;
    try {
        source = quill::Disassembler::disassemble(script);
    } catch (const quill::Error&) {
        return;
    }
    if (assemble(source) != script || assemble(source, &shortIds()) != script) {
        std::fprintf(stderr, "round trip changed the script; source:\n%s", source.c_str());
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The assembler's diagnostic lines would flood the fuzzer's output.
    static bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;
    (void)quiet;
    roundTrip(quill::Bytes(data, data + size));
    quill::Bytes script;
    try {
        script = assemble(std::string(reinterpret_cast<const char*>(data), size));
    } catch (const quill::Error&) {
        return 0;
    }
    roundTrip(script);
    return 0;
}
