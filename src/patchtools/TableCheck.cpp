#include "TableCheck.h"

#include <map>
#include <set>
#include <vector>

#include <fmt/format.h>

#include "translation/CompiledTable.h"
#include "translation/PatchLayout.h"
#include "sstring/sstring.h"
#include "stream/Error.h"

namespace quill {

namespace {

std::string textOf(const Bytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

std::string codePointName(char32_t c)
{
    std::string text;
    appendUtf8(text, c);
    return fmt::format("'{}' (U+{:04X})", text, std::uint32_t(c));
}

// What must agree between a line and its translation among the characters that PO files write
// as escapes: like msgfmt --check, a text that begins or ends with a line break keeps it; and
// every other control character (a tab, a carriage return) is there the same number of times.
// Line breaks inside a text may differ: a translation is laid out anew for the text box.
std::vector<std::string> escapeDifferences(const std::string& source, const std::string& translation)
{
    std::vector<std::string> found;
    auto begins = [](const std::string& t) { return !t.empty() && t.front() == '\n'; };
    auto ends = [](const std::string& t) { return !t.empty() && t.back() == '\n'; };
    if (begins(source) != begins(translation))
        found.push_back(begins(source) ? "the msgid begins with a line break (\\n) and the msgstr does not"
                                       : "the msgstr begins with a line break (\\n) and the msgid does not");
    if (ends(source) != ends(translation))
        found.push_back(ends(source) ? "the msgid ends with a line break (\\n) and the msgstr does not"
                                     : "the msgstr ends with a line break (\\n) and the msgid does not");
    std::map<char, std::pair<std::size_t, std::size_t>> counts;
    for (char c : source)
        if (std::uint8_t(c) < 0x20 && c != '\n') ++counts[c].first;
    for (char c : translation)
        if (std::uint8_t(c) < 0x20 && c != '\n') ++counts[c].second;
    for (const auto& [c, n] : counts) {
        if (n.first == n.second) continue;
        std::string name = c == '\t'   ? "tabs (\\t)"
                           : c == '\r' ? "carriage returns (\\r)"
                                       : fmt::format("control characters \\x{:02X}", int(c));
        found.push_back(fmt::format("{} differ: {} in the msgid, {} in the msgstr", name, n.first, n.second));
    }
    return found;
}

// What the game shows for an entry that is not translated yet.
std::string shownInstead(const LanguageTable& table)
{
    return table.untranslatedFrom.empty() ? "the msgid" : fmt::format("its '{}' text", table.untranslatedFrom);
}

}  // namespace

std::optional<LanguageTable> readLanguageTable(FS_Entry& patch, const std::string& acro, CheckReporter& report)
{
    const std::string binPath = "texts/" + acro + ".bin";
    FS_EntryPtr bin = patchFile(patch, binPath);
    if (!bin) return std::nullopt;
    LanguageTable table;
    if (auto* compiled = dynamic_cast<CompiledTable*>(bin.get())) {
        table.file = "texts/" + acro + ".po";
        std::vector<PoProblem> problems;
        try {
            table.po = PoTable::readPoText(textOf(compiled->source()->read_all(limits::kPo)), table.file, &problems);
        } catch (const Error& e) {
            report.error(table.file, 0, e.what());
            return std::nullopt;
        }
        for (const PoProblem& p : problems) report.error(table.file, p.line, p.text);
        // Read in another encoding, its entries would say nothing true.
        for (const PoProblem& p : problems)
            if (p.text == kNotUtf8) return std::nullopt;
        table.untranslatedFrom = table.po.untranslatedFrom();
        if (!table.untranslatedFrom.empty()) {
            try {
                table.po.takeStandIns(siblingPoLoader(compiled->source(), table.file)(table.untranslatedFrom));
            } catch (const Error& e) {
                report.error(table.file, 0, e.what());
            }
        }
        return table;
    }
    table.file = binPath;
    table.compiled = true;
    try {
        StreamPtr in = bin->open(OpenMode::Read, false);
        table.po = PoTable::readTable(*in);
    } catch (const Error& e) {
        report.error(table.file, 0, fmt::format("the table does not read: {}", e.what()));
        return std::nullopt;
    }
    return table;
}

void checkEntries(const LanguageTable& table, const StringProcessor& processor, LanguageCounts& counts,
                  CheckReporter& report)
{
    for (const PoEntry& e : table.po.entries()) {
        const bool untranslated = e.translation.empty();
        if (table.compiled || (!untranslated && !e.fuzzy))
            ++counts.translated;
        else if (e.fuzzy)
            ++counts.fuzzy;
        else
            ++counts.untranslated;
        if (!table.compiled) {
            if (e.fuzzy)
                report.warning(
                    table.file, e.line,
                    fmt::format("'{}' is fuzzy: the game shows {} until it is reviewed", e.id, shownInstead(table)));
            else if (untranslated)
                report.warning(table.file, e.line,
                               fmt::format("'{}' is untranslated: the game shows {}", e.id, shownInstead(table)));
        }

        // Every character that reaches the game needs a glyph: ASCII is the font's own, the rest
        // must be mapped by the language's patch scripts.
        std::set<char32_t> unmapped;
        const std::string& shown = e.text();
        try {
            for (std::size_t at = 0; at < shown.size();) {
                char32_t c = decodeUtf8(shown, at);
                if (c >= 0x80 && !processor.mapping().count(c)) unmapped.insert(c);
            }
        } catch (const Error& error) {
            report.error(table.file, e.line, fmt::format("'{}': {}", e.id, error.what()));
        }
        if (!unmapped.empty()) {
            std::string list;
            for (char32_t c : unmapped) list += (list.empty() ? "" : ", ") + codePointName(c);
            report.error(table.file, e.line,
                         fmt::format("'{}' uses {}, which no patch script of the language maps to a glyph: the game "
                                     "would show garbage",
                                     e.id, list));
        }

        if (table.compiled || untranslated) continue;
        for (const std::string& difference : escapeDifferences(e.source, e.translation))
            report.error(table.file, e.line, fmt::format("'{}': {}", e.id, difference));
        // gettext's rule, so that msgfmt --check and a PO editor say the same: a "%" of prose
        // ("50 % off") is no conversion unless the entry says it is a format ("#, c-format").
        if (!comparesCConversions(e)) continue;
        for (const std::string& problem : cFormatProblems(e.source, e.translation))
            report.error(
                table.file, e.line,
                fmt::format("'{}': printf-style conversions differ ({}): {}", e.id,
                            e.cFormat == CFormatFlag::Yes ? "flagged c-format" : "the msgid holds one", problem));
    }
}

}  // namespace quill
