// Fuzz harness for the catalogues: any input is read as a catalogue, made the current one, and
// every text is looked up and filled in as the windows fill their printf-style texts, with a
// number and with a text. A text whose placeholders do not fit is refused by {fmt} with
// fmt::format_error; anything else than a filled text or that error is a finding.
// Seed corpus: seeds/catalogue (the shipped catalogues).
#include <fmt/printf.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "build/Ini.h"
#include "build/Languages.h"
#include "stream/MemoryStream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace quill;
    MemoryStream in(Bytes(data, data + size));
    auto catalogue = std::make_shared<Ini>(in);
    setCurrentCatalogue(catalogue);
    catalogue->forEach([&](const std::string& key, const std::string& value) {
        if (catalogue->get(key) != value || currentText(key) != value) std::abort();
        try {
            (void)fmt::sprintf(value, 42);
        } catch (const fmt::format_error&) {
        }
        try {
            (void)fmt::sprintf(value, std::string("quill_trans.iso"));
        } catch (const fmt::format_error&) {
        }
        return 0;
    });
    setCurrentCatalogue(nullptr);
    return 0;
}
