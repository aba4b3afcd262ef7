/*
 * Loads the catalogues of a patch's "locale" folder and checks them, sending its findings to the
 * reporter. readCatalogues comes first and keeps the files that load; checkCatalogues then takes
 * that list, tests each one's [lang] entries and compares its other texts with those of
 * "locale/en.txt".
 */
#include "CatalogueCheck.h"

#include <charconv>

#include <fmt/format.h>

#include "PatchLayout.h"
#include "PrintfConversions.h"
#include "sstring/sstring.h"
#include "stream/Error.h"

namespace quill {

std::vector<CheckedCatalogue> readCatalogues(FS_Entry& patch, CheckReporter& report)
{
    std::vector<CheckedCatalogue> catalogues;
    FS_EntryPtr locale;
    try {
        locale = patch.get("locale");
    } catch (const Error&) {
    }
    // A failed lookup leaves `locale` null, so a missing folder and an entry of the wrong kind end
    // in the same report.
    if (!locale || !isPatchFolder(*locale)) {
        report.error("locale/", 0, "missing: the program lists its languages from the catalogues in this folder");
        return catalogues;
    }
    locale->each_child([&](const FS_EntryPtr& child) {
        CheckedCatalogue c;
        c.file = "locale/" + child->name();
        try {
            StreamPtr in = child->open(OpenMode::Read, false);
            c.ini.load(*in);
        } catch (const Error& e) {
            // A file that does not load is left out of the list, and the walk goes on to the next
            // one.
            report.error(c.file, 0, e.what());
            return 0;
        }
        catalogues.push_back(std::move(c));
        return 0;
    });
    if (catalogues.empty()) report.error("locale/", 0, "no catalogues: the program needs at least one");
    return catalogues;
}

void checkCatalogues(const std::vector<CheckedCatalogue>& catalogues, CheckReporter& report)
{
    // Stays null when the English file is absent or did not load; the comparison of texts is then
    // skipped.
    const CheckedCatalogue* english = nullptr;
    for (const CheckedCatalogue& c : catalogues)
        if (c.file == "locale/en.txt") english = &c;

    for (const CheckedCatalogue& c : catalogues) {
        auto lineOf = [&](const std::string& key) {
            auto it = c.ini.lines.find(key);
            return it == c.ini.lines.end() ? std::size_t(0) : it->second;
        };
        for (const char* key : {"lang/id", "lang/name", "lang/acro"})
            if (!c.ini.values.count(key))
                report.error(c.file, 0, fmt::format("no '{}': every catalogue needs it (in section [lang])", key));
        auto id = c.ini.values.find("lang/id");
        if (id != c.ini.values.end()) {
            int number = 0;
            const std::string& text = id->second;
            // The whole text must be consumed: "12x" parses as 12 but stops before the x, so it is
            // refused, as is a number too large for int.
            auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), number);
            if (text.empty() || problem != std::errc() || end != text.data() + text.size())
                report.error(c.file, lineOf("lang/id"),
                             fmt::format("'lang/id' is '{}', not a decimal number: the program would not start", text));
        }
        if (!english || &c == english) continue;
        // The walk is over the English keys, so a key that only the other catalogue has goes
        // unreported.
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
