/*
 * Loads the text catalogues of a patch's locale folder and reports what would go wrong when the
 * program uses them. The reading step yields the list that the checking step takes, and both send
 * their findings to the same reporter, so one problem does not hide the next. Each catalogue is
 * checked on its own, then against the earlier ones for a repeated language, and last against the
 * English one, key by key.
 */
#include "CatalogueCheck.h"

#include <charconv>
#include <map>

#include <fmt/format.h>

#include "base/Error.h"
#include "catalogue/Languages.h"
#include "sstring/PrintfDirectives.h"
#include "sstring/sstring.h"
#include "stream/MemoryStream.h"
#include "translation/PatchLayout.h"

namespace quill {

// A file that cannot be read or loaded is reported and left out of the result, while one that is
// not UTF-8 is reported but still loaded, so its keys get checked too. Without a locale folder the
// result is empty.
std::vector<CheckedCatalogue> readCatalogues(FS_Entry& patch, CheckReporter& report)
{
    std::vector<CheckedCatalogue> catalogues;
    FS_EntryPtr locale;
    try {
        // A failed lookup leaves the pointer null, so it ends in the same report as an entry that
        // is no folder.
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
            return;
        }
        try {
            Bytes bytes = child->read_all(limits::kCatalogue);
            std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            // The text is a view into the bytes, so this check has to come before they are moved
            // into the stream.
            if (std::size_t line = firstNonUtf8Line(text)) report.error(c.file, line, kNotUtf8);
            MemoryStream source(std::move(bytes));
            c.ini.load(source);
        } catch (const Error& e) {
            report.error(c.file, 0, e.what());
            return;
        }
        catalogues.push_back(std::move(c));
    });
    // Also reached when catalogues exist but none of them could be loaded.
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
    // Stays null without an en.txt; the comparisons at the end of the loop are then skipped. This
    // and the maps below point into the caller's vector.
    const CheckedCatalogue* english = nullptr;
    for (const CheckedCatalogue& c : catalogues)
        if (c.file == "locale/en.txt") english = &c;

    // The first catalogue of each language code: a second one would make two entries of the
    // language list build the same files.
    std::map<std::string, const CheckedCatalogue*> byAcro, byId;
    for (const CheckedCatalogue& c : catalogues) {
        auto lineOf = [&](const std::string& key) { return catalogueLine(c, key); };
        // The program would show nothing where an empty text belongs.
        for (const auto& [key, value] : c.ini.values)
            if (value.empty())
                report.error(c.file, lineOf(key),
                             fmt::format("'{}' has no value: the program would show an empty text", key));
        // The program starts in the language whose number is the system's: of two catalogues with
        // one number, one could never be the one it starts in.
        auto number = c.ini.values.find("lang/id");
        if (number != c.ini.values.end() && !number->second.empty()) {
            // A repeated number leaves the first entry in place, so with three catalogues of
            // number 5 the second and the third both name the first.
            auto [first, added] = byId.emplace(number->second, &c);
            if (!added)
                report.error(
                    c.file, lineOf("lang/id"),
                    fmt::format("'lang/id = {}' is the number of {}:{} too: each catalogue serves a system "
                                "language of its own",
                                number->second, first->second->file, catalogueLine(*first->second, "lang/id")));
        }
        auto acro = c.ini.values.find("lang/acro");
        if (acro != c.ini.values.end()) {
            auto [first, added] = byAcro.emplace(acro->second, &c);
            if (!added)
                report.error(
                    c.file, lineOf("lang/acro"),
                    fmt::format("'lang/acro = {}' is the language of {}:{} too: one catalogue per language",
                                acro->second, first->second->file, catalogueLine(*first->second, "lang/acro")));
        }
        // Only absent keys are reported here; a key that is present but empty was caught by the
        // loop over the values.
        for (const char* key : {"lang/id", "lang/name", "lang/acro"})
            if (!c.ini.values.count(key))
                report.error(c.file, 0, fmt::format("no '{}': every catalogue needs it (in section [lang])", key));
        auto id = c.ini.values.find("lang/id");
        if (id != c.ini.values.end()) {
            int number = 0;
            const std::string& text = id->second;
            auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), number);
            // The whole text must be consumed: "12a" parses as 12 but stops at the 'a', and a
            // number too large for an int sets the error code.
            if (text.empty() || problem != std::errc() || end != text.data() + text.size())
                report.error(c.file, lineOf("lang/id"),
                             fmt::format("'lang/id' is '{}', not a decimal number: the program would not start", text));
        }
        if (!english || &c == english) continue;
        // A key ending in '/' is a section with no key name after it: "menu/" is shown as [menu].
        // The size test keeps an empty key from wrapping below zero.
        for (const auto& [key, value] : c.ini.values)
            if (!english->ini.values.count(key))
                report.error(
                    c.file, lineOf(key),
                    endsWith(key, "/") || key.empty()
                        ? fmt::format("a line with no key before its '=' (in [{}]): write 'key = text' with "
                                      "the English catalogue's key",
                                      key.substr(0, key.size() ? key.size() - 1 : 0))
                        : fmt::format("'{}' is no key of the English catalogue: the program never shows it", key));
        // The opposite direction: English keys that this catalogue lacks or converts differently.
        // The lang/ keys describe the catalogue itself, so they are not compared.
        for (const auto& [key, value] : english->ini.values) {
            if (startsWith(key, "lang/")) continue;
            auto own = c.ini.values.find(key);
            if (own == c.ini.values.end()) {
                report.warning(c.file, 0,
                               fmt::format("no '{}', which the English catalogue has: the program shows the key", key));
                continue;
            }
            bool invalid = false;
            for (const PrintfDirective& d : printfDirectives(own->second))
                if (!d.valid()) {
                    invalid = true;
                    report.error(c.file, lineOf(key),
                                 fmt::format("'{}': '{}' is no printf-style conversion: write %% for a percent sign",
                                             key, d.text(own->second)));
                }
            // Skipped after an invalid conversion, so that one mistake does not also show up as a
            // mismatch with the English text.
            if (!invalid && conversionLetters(value) != conversionLetters(own->second))
                report.error(c.file, lineOf(key),
                             fmt::format("'{}' has the conversions {}, the English catalogue {}", key,
                                         conversionList(own->second), conversionList(value)));
        }
    }
}

}  // namespace quill
