// Fuzz harness for the catalogues: any input is read as a catalogue, made the current one, and
// every text is looked up and filled in as the program fills its printf-style texts, with a
// number and with a text. Filling must end in a text of reasonable length, whatever the
// placeholders ask for. Seed corpus: seeds/catalogue (the shipped catalogues).
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "catalogue/CatalogueText.h"
#include "catalogue/Ini.h"
#include "catalogue/Languages.h"
#include "stream/MemoryStream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace quill;
    MemoryStream in(Bytes(data, data + size));
    auto catalogue = std::make_shared<Ini>(in);
    setCurrentCatalogue(catalogue);
    catalogue->forEach([&](const std::string& key, const std::string& value) {
        if (catalogue->get(key) != value || currentText(key) != value) std::abort();
        // Each conversion adds at most a field's width (or the value) to the text.
        const std::size_t limit = value.size() * (kMaxCatalogueField + 16);
        if (fillCatalogueText(value, 42).size() > limit) std::abort();
        if (fillCatalogueText(value, std::string("quill_trans.iso")).size() > limit) std::abort();
        return 0;
    });
    setCurrentCatalogue(nullptr);
    return 0;
}
