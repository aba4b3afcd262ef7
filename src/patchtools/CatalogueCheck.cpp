#include "CatalogueCheck.h"

#include <charconv>
#include <map>

#include <fmt/format.h>

#include "translation/PatchLayout.h"
#include "PrintfConversions.h"
#include "catalogue/Languages.h"
#include "sstring/sstring.h"
#include "stream/Error.h"
#include "stream/MemoryStream.h"

namespace quill {

std::vector<CheckedCatalogue> readCatalogues(FS_Entry& patch, CheckReporter& report)
{
    std::vector<CheckedCatalogue> catalogues;
    FS_EntryPtr locale;
    try {
        locale = patch.get("locale");
    } catch (const Error&) {
    }
    if (!locale || !isPatchFolder(*locale)) {
        report.error("locale/", 0, "missing: the program lists its languages from the catalogues in this folder");
        return catalogues;
    }
    locale->each_child([&](const FS_EntryPtr& child) {
        CheckedCatalogue c;
        c.file = "locale/" + child->name();
        if (!isCatalogueName(child->name())) {
            report.warning(c.file, 0, "not a catalogue (only locale/*.txt are): no build reads it");
            return 0;
        }
        try {
            Bytes bytes = child->read_all(limits::kCatalogue);
            std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            if (std::size_t line = firstNonUtf8Line(text)) report.error(c.file, line, kNotUtf8);
            MemoryStream source(std::move(bytes));
            c.ini.load(source);
        } catch (const Error& e) {
            report.error(c.file, 0, e.what());
            return 0;
        }
        catalogues.push_back(std::move(c));
        return 0;
    });
    if (catalogues.empty()) report.error("locale/", 0, "no catalogues: the program needs at least one");
    return catalogues;
}

namespace {

std::size_t catalogueLine(const CheckedCatalogue& c, const std::string& key)
{
    auto it = c.ini.lines.find(key);
    return it == c.ini.lines.end() ? std::size_t(0) : it->second;
}

}  // namespace

void checkCatalogues(const std::vector<CheckedCatalogue>& catalogues, CheckReporter& report)
{
    const CheckedCatalogue* english = nullptr;
    for (const CheckedCatalogue& c : catalogues)
        if (c.file == "locale/en.txt") english = &c;

    // The first catalogue of each language code: a second one would make two entries of the
    // language list build the same files.
    std::map<std::string, const CheckedCatalogue*> byAcro;
    for (const CheckedCatalogue& c : catalogues) {
        auto lineOf = [&](const std::string& key) { return catalogueLine(c, key); };
        auto acro = c.ini.values.find("lang/acro");
        if (acro != c.ini.values.end()) {
            auto [first, added] = byAcro.emplace(acro->second, &c);
            if (!added)
                report.error(
                    c.file, lineOf("lang/acro"),
                    fmt::format("'lang/acro = {}' is the language of {}:{} too: one catalogue per language",
                                acro->second, first->second->file, catalogueLine(*first->second, "lang/acro")));
        }
        for (const char* key : {"lang/id", "lang/name", "lang/acro"})
            if (!c.ini.values.count(key))
                report.error(c.file, 0, fmt::format("no '{}': every catalogue needs it (in section [lang])", key));
        auto id = c.ini.values.find("lang/id");
        if (id != c.ini.values.end()) {
            int number = 0;
            const std::string& text = id->second;
            auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), number);
            if (text.empty() || problem != std::errc() || end != text.data() + text.size())
                report.error(c.file, lineOf("lang/id"),
                             fmt::format("'lang/id' is '{}', not a decimal number: the program would not start", text));
        }
        if (!english || &c == english) continue;
        for (const auto& [key, value] : c.ini.values)
            if (!english->ini.values.count(key))
                report.error(c.file, lineOf(key),
                             fmt::format("'{}' is no key of the English catalogue: the program never shows it", key));
        for (const auto& [key, value] : english->ini.values) {
            if (startsWith(key, "lang/")) continue;
            auto own = c.ini.values.find(key);
            if (own == c.ini.values.end()) {
                report.warning(c.file, 0,
                               fmt::format("no '{}', which the English catalogue has: the program shows the key", key));
                continue;
            }
            std::vector<std::string> theirs = printfConversions(value), ours = printfConversions(own->second);
            if (conversionLetters(theirs) != conversionLetters(ours))
                report.error(c.file, lineOf(key),
                             fmt::format("'{}' has the conversions {}, the English catalogue {}", key,
                                         conversionList(ours), conversionList(theirs)));
        }
    }
}

}  // namespace quill
