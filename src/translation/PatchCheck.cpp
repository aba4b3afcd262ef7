/*
 * Examines a patch without building an image and gathers its faults as errors and warnings in a
 * CheckReport. checkPatch drives the run: the catalogues are read and compared first, then the
 * languages are taken one after another. Within a language the order matters, because parsing the
 * patch scripts gives the StringProcessor the character mapping that the later checks of glyphs
 * and topic lengths read. Library errors are mostly caught close to where they arise and turned
 * into problems, so one run can list many faults. A single Reporter serves the whole run and drops
 * repeats, and the list is sorted at the end.
 */
#include "PatchCheck.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <tuple>

#include <fmt/format.h>

#include "CompiledTable.h"
#include "PatchLayout.h"
#include "assembler/Assembler.h"
#include "btd/BTD.h"
#include "catalogue/Ini.h"
#include "patcher/Patcher.h"
#include "sstring/sstring.h"
#include "stream/Error.h"
#include "stream/MemoryStream.h"
#include "texts/PoTable.h"
#include "texts/StringProcessor.h"
#include "texts/Translate.h"

namespace quill {

namespace {

// Collects the problems, each once: the script sources and the common patch scripts are read
// again for every language, and their own faults are the same each time.
class Reporter {
public:
    // Keeps only a reference, so the report must outlive the reporter.
    explicit Reporter(CheckReport& report) : report_(report) {}

    void error(const std::string& file, std::size_t line, const std::string& text) { add(file, line, true, text); }
    void warning(const std::string& file, std::size_t line, const std::string& text) { add(file, line, false, text); }

private:
    void add(const std::string& file, std::size_t line, bool error, const std::string& text)
    {
        // insert tells whether the key was new. The severity is part of the key, so the same text
        // at the same place can stand once as an error and once as a warning.
        if (!seen_.insert({file, line, error, text}).second) return;
        report_.problems.push_back({file, line, error, text});
    }

    CheckReport& report_;
    std::set<std::tuple<std::string, std::size_t, bool, std::string>> seen_;
};

std::string textOf(const Bytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// The conversions of a printf-style text, each from its "%" to its letter ("%%" prints itself
// and is none).
std::vector<std::string> conversions(std::string_view text)
{
    std::vector<std::string> found;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') continue;
        // Remembers the "%" and steps over flags, width, precision and length. strchr also finds
        // the zero that ends its list, which is why a zero byte in the text is excluded
        // separately.
        std::size_t start = i++;
        while (i < text.size() && std::strchr("-+ #0123456789.*'$hlLqjzt", text[i]) && text[i] != '\0') ++i;
        // A text that ends inside a conversion, such as "50%", has no letter to compare, and the
        // unfinished piece is dropped.
        if (i >= text.size()) break;
        // Only an immediate "%%" is passed over; the loop's own step then moves past the second
        // "%", so it does not start another conversion. A space counts as a flag, so "100% sure"
        // yields the conversion "% s".
        if (text[i] == '%' && i == start + 1) continue;
        // The piece runs from the "%" through its letter, so "HP %-5d" gives "%-5d".
        found.emplace_back(text.substr(start, i - start + 1));
    }
    return found;
}

// Joins the conversions with spaces for a message, and says "none" where an empty list would leave
// a gap in the sentence.
std::string listOf(const std::vector<std::string>& items)
{
    if (items.empty()) return "none";
    std::string list;
    for (const std::string& item : items) list += (list.empty() ? "" : " ") + item;
    return list;
}

// The letters of the conversions: what must agree between two texts filled with the same
// values (a field width may differ).
std::vector<char> conversionLetters(const std::vector<std::string>& found)
{
    std::vector<char> letters;
    // back() needs a non-empty string, which conversions() guarantees: a piece holds at least "%"
    // and one more character. The order is kept, so "%s %d" and "%d %s" differ, while "%5d" and
    // "%ld" both come down to "d".
    for (const std::string& c : found) letters.push_back(c.back());
    return letters;
}

struct Catalogue {
    // The path inside the patch, such as "locale/fr.txt"; it is both the place shown in messages
    // and the way the English catalogue is recognised.
    std::string file;
    Ini ini;
};

std::vector<Catalogue> readCatalogues(FS_Entry& patch, Reporter& report)
{
    std::vector<Catalogue> catalogues;
    FS_EntryPtr locale;
    // A folder that is not there makes get throw. The error is swallowed, locale stays null, and
    // the test below reports it together with a "locale" that is no folder.
    try {
        locale = patch.get("locale");
    } catch (const Error&) {
    }
    if (!locale || !isPatchFolder(*locale)) {
        report.error("locale/", 0, "missing: the program lists its languages from the catalogues in this folder");
        return catalogues;
    }
    locale->each_child([&](const FS_EntryPtr& child) {
        Catalogue c;
        c.file = "locale/" + child->name();
        try {
            StreamPtr in = child->open(OpenMode::Read, false);
            c.ini.load(*in);
        } catch (const Error& e) {
            // A catalogue that does not load is left out of the list, so the others are still
            // checked, but a language named only there is not found by checkPatch.
            report.error(c.file, 0, e.what());
            return 0;
        }
        catalogues.push_back(std::move(c));
        return 0;
    });
    // Also reached when catalogues exist but none of them could be loaded; their own errors then
    // stand beside this one.
    if (catalogues.empty()) report.error("locale/", 0, "no catalogues: the program needs at least one");
    return catalogues;
}

void checkCatalogues(const std::vector<Catalogue>& catalogues, Reporter& report)
{
    // Points into the vector, which does not change during this function. It stays null without a
    // readable "locale/en.txt", and then only the [lang] keys are checked.
    const Catalogue* english = nullptr;
    for (const Catalogue& c : catalogues)
        if (c.file == "locale/en.txt") english = &c;

    for (const Catalogue& c : catalogues) {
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
            // from_chars stops at the first character that does not fit, so success alone is not
            // enough: "12x" reads as 12 with end short of the text's end. An empty text, a leading
            // space or "+", and a number too large for int are refused as well; "-3" passes.
            auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), number);
            if (text.empty() || problem != std::errc() || end != text.data() + text.size())
                report.error(c.file, lineOf("lang/id"),
                             fmt::format("'lang/id' is '{}', not a decimal number: the program would not start", text));
        }
        if (!english || &c == english) continue;
        // The walk goes over the English keys only, so a key that exists just in the other
        // catalogue is not mentioned.
        for (const auto& [key, value] : english->ini.values) {
            // The lang/ keys describe the catalogue's own language and are meant to differ.
            if (startsWith(key, "lang/")) continue;
            auto own = c.ini.values.find(key);
            if (own == c.ini.values.end()) {
                report.warning(c.file, 0,
                               fmt::format("no '{}', which the English catalogue has: the program shows the key", key));
                // Without a text of its own there are no conversions to compare.
                continue;
            }
            std::vector<std::string> theirs = conversions(value), ours = conversions(own->second);
            if (conversionLetters(theirs) != conversionLetters(ours))
                report.error(c.file, lineOf(key),
                             fmt::format("'{}' has the conversions {}, the English catalogue {}", key, listOf(ours),
                                         listOf(theirs)));
        }
    }
}

// A language's table as a translator keeps it: the PO file of a patch folder (with lines,
// fuzzy and untranslated entries), or the compiled table of an archive.
struct Table {
    // For a table compiled from a PO file this is the PO path, not the .bin path the build asks
    // for, so that problems point at the file a translator edits.
    std::string file;
    PoTable po;
    bool compiled = false;
};

std::optional<Table> readTable(FS_Entry& patch, const std::string& acro, Reporter& report)
{
    const std::string binPath = "texts/" + acro + ".bin";
    FS_EntryPtr bin = patchFile(patch, binPath);
    // Nothing is reported here when the table is absent; the caller gets no table and ends its
    // work on the language.
    if (!bin) return std::nullopt;
    Table table;
    // A CompiledTable is the entry that stands in for a PO file. Its source is read instead of its
    // compiled bytes, because only the PO text has line numbers and the state of the entries. A
    // .bin packed in a ZIP fails this cast and is read as a binary table below.
    if (auto* compiled = dynamic_cast<CompiledTable*>(bin.get())) {
        table.file = "texts/" + acro + ".po";
        // Faults the reader can get past are collected here and the table is still used; only an
        // exception gives the table up.
        std::vector<PoProblem> problems;
        try {
            table.po = PoTable::readPoText(textOf(compiled->source()->read_all()), table.file, &problems);
        } catch (const Error& e) {
            report.error(table.file, 0, e.what());
            return std::nullopt;
        }
        for (const PoProblem& p : problems) report.error(table.file, p.line, p.text);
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

// Reads the three patch scripts into `patcher`, reporting each script's error at its line.
void checkPatchScripts(FS_Entry& patch, const std::string& acro, Patcher& patcher, Reporter& report)
{
    patcher.set("split_text", "1");
    for (const std::string& path : patchScriptPaths(acro)) {
        FS_EntryPtr script = patchFile(patch, path);
        if (!script) continue;  // reported with the parts a build needs
        try {
            StreamPtr in = script->open(OpenMode::Read, false);
            patcher.parse(*in);
        } catch (const PatchScriptError& e) {
            // The exception ends the parse of this script, so a script yields at most one error
            // per run; the loop still goes on to the next script.
            report.error(path, std::size_t(e.line()), e.problem());
        } catch (const Error& e) {
            report.error(path, 0, e.what());
        }
    }
}

std::string codePointName(char32_t c)
{
    std::string text;
    appendUtf8(text, c);
    // Pads to at least four hexadecimal digits: 0xE9 is shown as U+00E9, while 0x1F600 keeps its
    // five.
    return fmt::format("'{}' (U+{:04X})", text, std::uint32_t(c));
}

// What must agree between a line and its translation among the characters that PO files write
// as escapes: like msgfmt --check, a text that begins or ends with a line break keeps it; and
// every other control character (a tab, a carriage return) is there the same number of times.
// Line breaks inside a text may differ: a translation is laid out anew for the text box.
std::vector<std::string> escapeDifferences(const std::string& source, const std::string& translation)
{
    std::vector<std::string> found;
    // front() and back() are undefined on an empty string, hence the test first. A text that is a
    // single line break both begins and ends with one.
    auto begins = [](const std::string& t) { return !t.empty() && t.front() == '\n'; };
    auto ends = [](const std::string& t) { return !t.empty() && t.back() == '\n'; };
    if (begins(source) != begins(translation))
        found.push_back(begins(source) ? "the msgid begins with a line break (\\n) and the msgstr does not"
                                       : "the msgstr begins with a line break (\\n) and the msgid does not");
    if (ends(source) != ends(translation))
        found.push_back(ends(source) ? "the msgid ends with a line break (\\n) and the msgstr does not"
                                     : "the msgstr ends with a line break (\\n) and the msgid does not");
    // For each control character, its number in the msgid first and in the msgstr second. The
    // map's order keeps the messages in a fixed sequence.
    std::map<char, std::pair<std::size_t, std::size_t>> counts;
    // The cast matters where char is signed: the bytes of a UTF-8 character beyond ASCII would be
    // negative there, and so count as being below 0x20.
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

void checkEntries(const Table& table, const StringProcessor& processor, LanguageCounts& counts, Reporter& report)
{
    for (const PoEntry& e : table.po.entries()) {
        const bool untranslated = e.translation.empty();
        // The order of the tests settles the overlaps: an entry of a compiled table counts as
        // translated whatever its state, and a fuzzy entry without a translation counts as fuzzy,
        // not as untranslated.
        if (table.compiled || (!untranslated && !e.fuzzy))
            ++counts.translated;
        else if (e.fuzzy)
            ++counts.fuzzy;
        else
            ++counts.untranslated;
        if (!table.compiled) {
            if (e.fuzzy)
                report.warning(table.file, e.line,
                               fmt::format("'{}' is fuzzy: the game shows the msgid until it is reviewed", e.id));
            else if (untranslated)
                report.warning(table.file, e.line, fmt::format("'{}' is untranslated: the game shows the msgid", e.id));
        }

        // Every character that reaches the game needs a glyph: ASCII is the font's own, the rest
        // must be mapped by the language's patch scripts.
        std::set<char32_t> unmapped;
        // This is the same text that checkLanguage puts into the table for the assembler, so the
        // glyph check looks at what the scripts will use.
        const std::string& shown = e.text();
        try {
            for (std::size_t at = 0; at < shown.size();) {
                // decodeUtf8 moves `at` past the character it read, which is why the loop has no
                // step of its own.
                char32_t c = decodeUtf8(shown, at);
                if (c >= 0x80 && !processor.mapping().count(c)) unmapped.insert(c);
            }
        } catch (const Error& error) {
            // Decoding stops at the broken byte, but characters gathered before it remain in the
            // set and are still reported below.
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

        // A fuzzy entry with a translation goes on to the comparisons, so its faults show before
        // it is reviewed.
        if (table.compiled || untranslated) continue;
        for (const std::string& difference : escapeDifferences(e.source, e.translation))
            report.error(table.file, e.line, fmt::format("'{}': {}", e.id, difference));
        std::vector<std::string> source = conversions(e.source), translation = conversions(e.translation);
        if (conversionLetters(source) != conversionLetters(translation))
            report.error(table.file, e.line,
                         fmt::format("'{}': printf-style conversions differ: {} in the msgid, {} in the msgstr", e.id,
                                     listOf(source), listOf(translation)));
    }
}

// A table that notes every id that the assembler asks for, and those of the current line.
class RecordingTable : public Translate {
public:
    bool has(const std::string& id) const override
    {
        // The members are mutable because has() is const. `asked` grows over all sources of a
        // language, while checkScriptSources empties `line` before each source line.
        asked.insert(id);
        line.push_back(id);
        return Translate::has(id);
    }
    mutable std::set<std::string> asked;
    mutable std::vector<std::string> line;
};

// Assembles every script source with the language's table; returns false when the patch has
// no script sources to read.
bool checkScriptSources(FS_Entry& patch, const std::string& tableFile, RecordingTable& table, Reporter& report)
{
    FS_EntryPtr folder;
    try {
        folder = patch.get("script");
    } catch (const Error&) {
        // False tells checkLanguage that the ids in use are unknown, so it must not call any entry
        // unused.
        return false;
    }
    if (!isPatchFolder(*folder)) return false;
    folder->each_child([&](const FS_EntryPtr& child) {
        if (!isPatchFile(*child) || !endsWith(child->name(), ".txt")) return 0;
        const std::string file = "script/" + child->name();
        // A new assembler for each source, so that nothing carries over from one script to the
        // next.
        Assembler assembler;
        assembler.setTranslate(&table);
        // The diagnostics function captures this by reference, so a message raised while a line is
        // assembled carries that line's number.
        std::size_t lineNo = 0;
        assembler.setDiagnostics([&](const std::string& text) {
            // A missing text is reported below with the id; a number that does not read
            // becomes 0 in the game's script.
            if (startsWith(text, "Failing to convert")) report.error(file, lineNo, text + ": the number becomes 0");
        });
        // The assembled bytes are thrown away; only the messages and the ids asked for along the
        // way are of interest.
        MemoryStream out;
        try {
            StreamPtr in = child->open(OpenMode::Read, false);
            MemoryStream source(in->readToEnd());
            assembler.begin(out);
            std::string line;
            while (source.readLine(line)) {
                ++lineNo;
                table.line.clear();
                try {
                    assembler.assembleLine(line);
                } catch (const Error& e) {
                    // Caught inside the loop, so one bad line does not hide the faults of the
                    // lines after it.
                    report.error(file, lineNo, e.what());
                }
                // The qualified call matters: the overriding has() would append to table.line
                // while this loop walks it, which could invalidate the iterators, and the check
                // itself would be recorded as a use.
                for (const std::string& id : table.line)
                    if (!table.Translate::has(id))
                        report.error(file, lineNo,
                                     fmt::format("{} has no text '{}': the game shows the id", tableFile, id));
            }
            assembler.finish();
        } catch (const Error& e) {
            // Errors from opening the source or from finishing the script belong to no single
            // line, so they are reported for the file as a whole.
            report.error(file, 0, e.what());
        }
        return 0;
    });
    return true;
}

// The motion-portrait topic files of the bases that the table names: each asks for the names
// of its 12 topics and the texts of their 3 questions, whose fields hold 23 and 47 bytes.
std::set<std::string> checkTopics(const Table& table, const Translate& translate, Reporter& report)
{
    std::set<std::string> bases;
    for (const PoEntry& e : table.po.entries()) {
        bool topic = startsWith(e.id, "mpt_"), question = startsWith(e.id, "mpq_");
        if (!topic && !question) continue;
        std::string rest = e.id.substr(4);
        // Cuts the numbers off from the right, one for a topic and two for a question, because a
        // base may contain underscores itself: "mpq_ab_cd_3_1" becomes "ab_cd_3_1", then
        // "ab_cd_3", then "ab_cd". An id with too few parts, such as "mpt_x", ends up empty and
        // names no base.
        for (int cut = question ? 2 : 1; cut > 0 && !rest.empty(); --cut) {
            std::size_t underscore = rest.rfind('_');
            rest = underscore == std::string::npos ? std::string() : rest.substr(0, underscore);
        }
        if (!rest.empty()) bases.insert(rest);
    }

    std::set<std::string> asked;
    // One entry is enough to name a base, and the base then needs its whole set: 12 topics with a
    // name and 3 questions each make 48 ids.
    for (const std::string& base : bases) {
        auto need = [&](const std::string& id, std::size_t field, const char* what) {
            // Noted before the lookup, so the returned set holds what the topic files ask for,
            // whether or not the table has it.
            asked.insert(id);
            const PoEntry* e = table.po.find(id);
            if (!e) {
                report.error(table.file, 0,
                             fmt::format("no text '{}': the topic file {}.btd asks for it, and the game would show "
                                         "the id",
                                         id, base));
                return;
            }
            std::string shown;
            try {
                // The length must be taken after the mapping, since the processor can change the
                // number of bytes; the size of the UTF-8 text in the PO file would mislead.
                shown = translate.get(id);
            } catch (const Error&) {
                return;  // not UTF-8, reported with the entry
            }
            // One byte of the field is kept back, so a topic name of 23 bytes passes and one of 24
            // is reported.
            if (shown.size() > field - 1)
                report.error(table.file, e->line,
                             fmt::format("'{}' is {} bytes after the character mapping; the {} field holds {}, so the "
                                         "game shows it cut",
                                         id, shown.size(), what, field - 1));
        };
        for (std::size_t t = 0; t < BTD::kTopicCount; ++t) {
            need(fmt::format("mpt_{}_{}", base, t), BTD::kNameSize, "topic name");
            for (std::size_t q = 0; q < BTD::kQuestionCount; ++q)
                need(fmt::format("mpq_{}_{}_{}", base, t, q), BTD::kTextSize, "question");
        }
    }
    return asked;
}

void checkLanguage(FS_Entry& patch, const std::string& acro, CheckReport& result, Reporter& report)
{
    // A missing part is reported but does not stop the check; what is there is still examined.
    for (const std::string& path : missingForBuild(patch, acro))
        report.error(path, 0, fmt::format("missing: a build of '{}' reads it", acro));

    // The patcher and the table below keep its address, so it is declared before both and outlives
    // them.
    StringProcessor processor;
    Patcher patcher;
    patcher.setProcessor(&processor);
    // Has to come before checkEntries and checkTopics: with an empty mapping, any character beyond
    // ASCII would be reported as having no glyph.
    checkPatchScripts(patch, acro, patcher, report);

    std::optional<Table> table = readTable(patch, acro, report);
    // Without a table the language gets no line of counts, and its script sources are not
    // assembled.
    if (!table) return;
    LanguageCounts counts;
    counts.acro = acro;
    counts.compiled = table->compiled;
    checkEntries(*table, processor, counts, report);
    result.languages.push_back(counts);

    RecordingTable translate;
    // Ids are keys here, so if one occurs twice the later entry's text is the one the scripts see.
    for (const PoEntry& e : table->po.entries()) translate.table()[e.id] = e.text();
    translate.setProcessor(&processor);
    const bool sources = checkScriptSources(patch, table->file, translate, report);
    std::set<std::string> used = checkTopics(*table, translate, report);
    if (!sources) return;  // without the sources, what they use is not known
    used.insert(translate.asked.begin(), translate.asked.end());
    // Topic ids outside the expected range end up here too: "mpt_ab_12" names the base "ab", but
    // the topics run from 0 to 11, so nothing asks for it.
    for (const PoEntry& e : table->po.entries())
        if (!used.count(e.id))
            report.warning(table->file, e.line, fmt::format("no script source or topic file uses '{}'", e.id));
}

}  // namespace

// The prefix goes directly before the path, so a folder needs its own separator: "mypatch/" gives
// "mypatch/texts/fr.po:12: error: ...".
std::string CheckProblem::format(const std::string& prefix) const
{
    const char* kind = error ? "error" : "warning";
    if (line == 0) return fmt::format("{}{}: {}: {}", prefix, file, kind, text);
    return fmt::format("{}{}:{}: {}: {}", prefix, file, line, kind, text);
}

double LanguageCounts::translatedPercent() const
{
    std::size_t all = translated + fuzzy + untranslated;
    // An empty table counts as complete, which also avoids dividing by zero. With 45 translated, 3
    // fuzzy and 2 untranslated the result is 90.
    return all == 0 ? 100.0 : 100.0 * double(translated) / double(all);
}

std::string LanguageCounts::format() const
{
    // One decimal is shown, rounded, so 2999 of 3000 prints as 100.0% although an entry is open;
    // the counts before it tell the difference. The mark for a compiled table matters because its
    // entries are all counted as translated.
    return fmt::format("{}: {} translated, {} fuzzy, {} untranslated ({:.1f}% translated){}", acro, translated, fuzzy,
                       untranslated, translatedPercent(), compiled ? " (compiled table)" : "");
}

std::size_t CheckReport::errors() const
{
    return std::size_t(std::count_if(problems.begin(), problems.end(), [](const CheckProblem& p) { return p.error; }));
}

std::size_t CheckReport::warnings() const
{
    // A problem is either an error or a warning, so the difference cannot go below zero.
    return problems.size() - errors();
}

std::string CheckReport::summary() const
{
    std::size_t e = errors(), w = warnings();
    return fmt::format("{} error{}, {} warning{}", e, e == 1 ? "" : "s", w, w == 1 ? "" : "s");
}

CheckReport checkPatch(FS_Entry& patch, const std::vector<std::string>& acros)
{
    CheckReport result;
    Reporter report(result);
    std::vector<Catalogue> catalogues = readCatalogues(patch, report);
    checkCatalogues(catalogues, report);

    std::vector<std::string> languages = acros;
    // An empty list of languages means those the readable catalogues name; an acro that two
    // catalogues share is checked once.
    if (languages.empty()) {
        for (const Catalogue& c : catalogues) {
            auto acro = c.ini.values.find("lang/acro");
            if (acro != c.ini.values.end() &&
                std::find(languages.begin(), languages.end(), acro->second) == languages.end())
                languages.push_back(acro->second);
        }
    } else {
        for (const std::string& acro : languages) {
            bool named = std::any_of(catalogues.begin(), catalogues.end(), [&](const Catalogue& c) {
                auto it = c.ini.values.find("lang/acro");
                return it != c.ini.values.end() && it->second == acro;
            });
            // A language asked for by name is still checked below when no catalogue names it, so
            // its table can be worked on before the catalogue exists.
            if (!named)
                report.error("locale/", 0,
                             fmt::format("no catalogue has 'lang/acro = {}': the language cannot be chosen", acro));
        }
    }
    for (const std::string& acro : languages) checkLanguage(patch, acro, result, report);

    // By file and line, the way an editor walks them; problems of one line keep their order.
    std::stable_sort(result.problems.begin(), result.problems.end(), [](const CheckProblem& a, const CheckProblem& b) {
        return std::tie(a.file, a.line) < std::tie(b.file, b.line);
    });
    return result;
}

}  // namespace quill
