#include "TableCheck.h"

#include <map>
#include <set>
#include <vector>

#include <fmt/format.h>

#include "base/Error.h"
#include "sstring/sstring.h"
#include "translation/CompiledTable.h"
#include "translation/PatchLayout.h"

namespace quill {

namespace {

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

// Latin letters with an accent, as a base letter followed by a combining mark (what some editors
// and keyboards write: "u" and U+0308 for "ü") and as the one character the font can have.
struct Composition {
    char32_t base, mark, composed;
};
constexpr Composition kCompositions[] = {
    {0x61, 0x0300, 0x00E0}, {0x65, 0x0300, 0x00E8}, {0x69, 0x0300, 0x00EC}, {0x6F, 0x0300, 0x00F2},
    {0x75, 0x0300, 0x00F9}, {0x41, 0x0300, 0x00C0}, {0x45, 0x0300, 0x00C8}, {0x49, 0x0300, 0x00CC},
    {0x4F, 0x0300, 0x00D2}, {0x55, 0x0300, 0x00D9}, {0x61, 0x0301, 0x00E1}, {0x65, 0x0301, 0x00E9},
    {0x69, 0x0301, 0x00ED}, {0x6F, 0x0301, 0x00F3}, {0x75, 0x0301, 0x00FA}, {0x79, 0x0301, 0x00FD},
    {0x41, 0x0301, 0x00C1}, {0x45, 0x0301, 0x00C9}, {0x49, 0x0301, 0x00CD}, {0x4F, 0x0301, 0x00D3},
    {0x55, 0x0301, 0x00DA}, {0x59, 0x0301, 0x00DD}, {0x63, 0x0301, 0x0107}, {0x6E, 0x0301, 0x0144},
    {0x73, 0x0301, 0x015B}, {0x7A, 0x0301, 0x017A}, {0x43, 0x0301, 0x0106}, {0x4E, 0x0301, 0x0143},
    {0x53, 0x0301, 0x015A}, {0x5A, 0x0301, 0x0179}, {0x61, 0x0302, 0x00E2}, {0x65, 0x0302, 0x00EA},
    {0x69, 0x0302, 0x00EE}, {0x6F, 0x0302, 0x00F4}, {0x75, 0x0302, 0x00FB}, {0x41, 0x0302, 0x00C2},
    {0x45, 0x0302, 0x00CA}, {0x49, 0x0302, 0x00CE}, {0x4F, 0x0302, 0x00D4}, {0x55, 0x0302, 0x00DB},
    {0x61, 0x0303, 0x00E3}, {0x6E, 0x0303, 0x00F1}, {0x6F, 0x0303, 0x00F5}, {0x41, 0x0303, 0x00C3},
    {0x4E, 0x0303, 0x00D1}, {0x4F, 0x0303, 0x00D5}, {0x61, 0x0308, 0x00E4}, {0x65, 0x0308, 0x00EB},
    {0x69, 0x0308, 0x00EF}, {0x6F, 0x0308, 0x00F6}, {0x75, 0x0308, 0x00FC}, {0x79, 0x0308, 0x00FF},
    {0x41, 0x0308, 0x00C4}, {0x45, 0x0308, 0x00CB}, {0x49, 0x0308, 0x00CF}, {0x4F, 0x0308, 0x00D6},
    {0x55, 0x0308, 0x00DC}, {0x63, 0x0327, 0x00E7}, {0x43, 0x0327, 0x00C7}, {0x61, 0x030A, 0x00E5},
    {0x41, 0x030A, 0x00C5}, {0x63, 0x030C, 0x010D}, {0x73, 0x030C, 0x0161}, {0x7A, 0x030C, 0x017E},
    {0x6E, 0x030C, 0x0148}, {0x72, 0x030C, 0x0159}, {0x43, 0x030C, 0x010C}, {0x53, 0x030C, 0x0160},
    {0x5A, 0x030C, 0x017D}, {0x4E, 0x030C, 0x0147}, {0x52, 0x030C, 0x0158}};

char32_t composedOf(char32_t base, char32_t mark)
{
    for (const Composition& c : kCompositions)
        if (c.base == base && c.mark == mark) return c.composed;
    return 0;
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
    // The translator's PO file, where the patch has one (a folder, a ZIP of quill pack, which
    // keeps it beside the table, or of a folder made by hand): it alone tells fuzzy and
    // untranslated entries.
    FS_EntryPtr po;
    if (auto* compiled = dynamic_cast<CompiledTable*>(bin.get()))
        po = compiled->source();
    else
        po = patchFile(patch, "texts/" + acro + ".po");
    if (po) {
        table.file = "texts/" + acro + ".po";
        std::vector<PoProblem> problems;
        try {
            table.po = PoTable::readPoText(toString(po->read_all(limits::kPo)), table.file, &problems);
        } catch (const Error& e) {
            report.error(table.file, 0, e.what());
            return std::nullopt;
        }
        for (const PoProblem& p : problems) report.error(table.file, p.line, p.text);
        // Read in another encoding, its entries would say nothing true.
        for (const PoProblem& p : problems)
            if (startsWith(p.text, kNotUtf8)) return std::nullopt;
        table.untranslatedFrom = table.po.untranslatedFrom();
        if (!table.untranslatedFrom.empty()) {
            try {
                table.po.takeStandIns(siblingPoLoader(po, table.file)(table.untranslatedFrom));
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
                  CheckReporter& report, const PoTable* gameLines, const std::set<char32_t>* failedMappings)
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
            else if (strip(e.translation).empty() && !strip(e.source).empty())
                report.warning(table.file, e.line,
                               fmt::format("'{}': the msgstr is only white space, which counts as translated: the "
                                           "game shows an empty box",
                                           e.id));
            if (gameLines && gameLines != &table.po) {
                const PoEntry* game = gameLines->find(e.id);
                if (game && game->source != e.source)
                    report.warning(table.file, e.line,
                                   fmt::format("'{}': the msgid differs from the game's line (\"{}\" in texts/en.po): "
                                               "the msgid stays the game's line, the translation goes into the msgstr",
                                               e.id, game->source));
            }
        }

        // Every character that reaches the game needs a glyph: ASCII is the font's own, the rest
        // must be mapped by the language's patch scripts.
        std::set<char32_t> unmapped;
        std::set<std::pair<char32_t, char32_t>> decomposed;
        const std::string& shown = e.text();
        try {
            char32_t previous = 0;
            for (std::size_t at = 0; at < shown.size();) {
                char32_t c = decodeUtf8(shown, at);
                if (c >= 0x80 && !processor.mapping().count(c)) {
                    // A combining mark after its letter is a decomposed accented letter.
                    if (c >= 0x300 && c <= 0x36F && composedOf(previous, c))
                        decomposed.emplace(previous, c);
                    else if (!failedMappings || !failedMappings->count(c))
                        unmapped.insert(c);
                }
                previous = c;
            }
        } catch (const Error& error) {
            report.error(table.file, e.line, fmt::format("'{}': {}", e.id, error.what()));
        }
        for (const auto& [base, mark] : decomposed) {
            std::string letter, composed;
            appendUtf8(letter, base);
            appendUtf8(composed, composedOf(base, mark));
            report.error(
                table.file, e.line,
                fmt::format("'{}' writes '{}' decomposed, as '{}' and the combining mark U+{:04X}, which the "
                            "font has no glyph for: write the composed character {} (an editor's NFC "
                            "normalisation does it)",
                            e.id, composed, letter, std::uint32_t(mark), codePointName(composedOf(base, mark))));
        }
        if (!unmapped.empty()) {
            std::string list, lines;
            bool beyondPlane = false;
            for (char32_t c : unmapped) {
                list += (list.empty() ? "" : ", ") + codePointName(c);
                // The font's table holds one UTF-16 unit a code: a character beyond the basic
                // plane (an emoji) has no glyph it could draw.
                if (c > 0xFFFF) {
                    beyondPlane = true;
                    continue;
                }
                std::string character;
                appendUtf8(character, c);
                lines += fmt::format("{}'#map_and_put_glyph {} (glyph_cur++)'", lines.empty() ? "" : ", ", character);
            }
            // The language's script is named by its table: texts/<acro>.po or .bin.
            const std::string acro = table.file.substr(6, table.file.rfind('.') - 6);
            std::string advice;
            if (!lines.empty()) advice = fmt::format("add {} to exe/langs/{}.txt", lines, acro);
            if (beyondPlane)
                advice += std::string(advice.empty() ? "" : "; ") +
                          "a character beyond U+FFFF is none the font can draw: write it otherwise";
            report.error(table.file, e.line,
                         fmt::format("'{}' uses {}, which no patch script of the language maps to a glyph: the game "
                                     "would show garbage ({})",
                                     e.id, list, advice));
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
