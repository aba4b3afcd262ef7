#include "PatchCheck.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <tuple>

#include <fmt/format.h>

#include "CatalogueCheck.h"
#include "CheckReporter.h"
#include "PictureCheck.h"
#include "RecordingTable.h"
#include "ScriptSourceCheck.h"
#include "TableCheck.h"
#include "TextLimits.h"
#include "TopicCheck.h"
#include "UnreadFileCheck.h"
#include "base/Error.h"
#include "patcher/PatchRules.h"
#include "patcher/Patcher.h"
#include "sfs/sfs_iso/Iso.h"
#include "sstring/sstring.h"
#include "stream/MemoryStream.h"
#include "texts/StringProcessor.h"
#include "translation/PatchLayout.h"

namespace quill {

namespace {

// The directive that a misspelt one stands for, or empty.
std::string meantDirective(const std::string& written)
{
    std::string best;
    std::size_t distance = 4;  // further than this is another word, not a slip
    for (const char* directive : {"#define", "#set", "#map", "#map_and_put_glyph", "#patch"}) {
        std::size_t d = editDistance(written, directive);
        if (d < distance) {
            distance = d;
            best = directive;
        }
    }
    return best == written ? std::string() : best;
}

// A patch script's problem as a translator reads it, from the line that has it: a misspelt
// directive names the one meant, a failed '#set lang_id' the numbers the game knows. A
// character directive that failed leaves its character unmapped, which the texts that use it
// need not tell again: it goes into `unmapped`.
std::string explained(const std::string& problem, const std::string& line, Patcher& patcher,
                      std::set<char32_t>& unmapped)
{
    const std::vector<std::string> words = split(strip(line), ' ', 3, true);
    std::string told = problem;
    const std::string meant = startsWith(problem, "Unknown #") ? meantDirective(words[0]) : std::string();
    if (!meant.empty()) told += fmt::format(" (did you mean {}?)", meant);
    const std::string directive = meant.empty() ? words[0] : meant;
    if ((directive == "#map" || directive == "#map_and_put_glyph") && !words[1].empty()) {
        try {
            std::size_t at = 0;
            unmapped.insert(decodeUtf8(words[1], at));
        } catch (const Error&) {
        }
    }
    if (words[0] == "#set" && words[1] == "lang_id" && !startsWith(problem, kNotUtf8)) {
        try {
            told += fmt::format(" (lang_id is the game's number of the text language: 0 to {})",
                                patcher.evaluate("lang_id_last")->integer());
        } catch (const std::exception&) {
        }
    }
    return told;
}

// Reads the three patch scripts into `patcher`, reporting each error at its line and reading
// on, then what the scripts mean (against the game's executable when the disc is at hand).
void checkPatchScripts(FS_Entry& patch, const std::string& acro, const ExecutableLayout* exe, Patcher& patcher,
                       std::set<char32_t>& unmapped, CheckReporter& report)
{
    patcher.set("split_text", "1");
    const std::vector<std::string> paths = patchScriptPaths(acro);
    std::vector<std::string> parsed;
    for (const std::string& path : paths) {
        FS_EntryPtr script = patchFile(patch, path);
        if (!script) continue;  // reported with the parts a build needs
        parsed.push_back(path);
        try {
            const Bytes bytes = script->read_all(limits::kPatchScript);
            const std::vector<std::string> lines = split(toString(bytes), '\n');
            MemoryStream in(bytes);
            patcher.parseAll(in, [&](const PatchScriptError& e) {
                const std::size_t at = std::size_t(e.line());
                const std::string line = at >= 1 && at <= lines.size() ? lines[at - 1] : std::string();
                report.error(path, at, explained(e.problem(), line, patcher, unmapped));
            });
        } catch (const Error& e) {
            report.error(path, 0, e.what());
        }
    }
    for (const ScriptProblem& p : checkScriptMeaning(patcher, exe))
        report.error(parsed.at(std::size_t(p.origin.script)), std::size_t(p.origin.line), p.text);
}

void checkLanguage(FS_Entry& patch, const std::string& acro, const ReferencePictures& pictures,
                   const ExecutableLayout* exe, const std::optional<TextLimits>& limits, CheckReport& result,
                   CheckReporter& report)
{
    for (const std::string& path : missingForBuild(patch, acro))
        report.error(path, 0, fmt::format("missing: a build of '{}' reads it{}", acro, packAdvice(patch)));

    StringProcessor processor;
    Patcher patcher;
    patcher.setProcessor(&processor);
    std::set<char32_t> failedMappings;
    checkPatchScripts(patch, acro, exe, patcher, failedMappings, report);
    checkPictures(patch, acro, pictures, report);

    std::optional<LanguageTable> table = readLanguageTable(patch, acro, report);
    if (!table) return;
    LanguageCounts counts;
    counts.acro = acro;
    counts.compiled = table->compiled;
    // The game's lines, from the English PO file (read quietly: its own problems are its
    // language's).
    std::optional<LanguageTable> english;
    if (acro != "en" && !table->compiled) {
        CheckReport quiet;
        CheckReporter silent(quiet);
        english = readLanguageTable(patch, "en", silent);
        if (english && english->compiled) english.reset();
    }
    checkEntries(*table, processor, counts, report, english ? &english->po : nullptr, &failedMappings);
    result.languages.push_back(counts);

    RecordingTable translate;
    for (const PoEntry& e : table->po.entries()) translate.table()[e.id] = e.text();
    translate.setProcessor(&processor);
    std::map<std::string, std::string> kinds;
    const bool sources = checkScriptSources(patch, table->file, translate, report, &kinds);
    std::set<std::string> used = checkTopics(*table, translate, report);
    if (limits) checkTextLimits(*table, *limits, kinds, report);
    if (!sources) return;  // without the sources, what they use is not known
    used.insert(translate.asked.begin(), translate.asked.end());
    for (const PoEntry& e : table->po.entries())
        if (!used.count(e.id))
            report.warning(table->file, e.line, fmt::format("no script source or topic file uses '{}'", e.id));
}

}  // namespace

CheckReport checkPatch(FS_Entry& patch, const std::vector<std::string>& acros, const std::string& discPath)
{
    CheckReport result;
    CheckReporter report(result);
    std::vector<CheckedCatalogue> catalogues = readCatalogues(patch, report);
    checkCatalogues(catalogues, report);

    std::vector<std::string> named;
    for (const CheckedCatalogue& c : catalogues) {
        auto acro = c.ini.values.find("lang/acro");
        if (acro != c.ini.values.end() && std::find(named.begin(), named.end(), acro->second) == named.end())
            named.push_back(acro->second);
    }
    checkPatchFiles(patch, named, report);

    std::vector<std::string> languages = acros;
    if (languages.empty()) {
        languages = named;
    } else {
        for (const std::string& acro : languages) {
            bool named = std::any_of(catalogues.begin(), catalogues.end(), [&](const CheckedCatalogue& c) {
                auto it = c.ini.values.find("lang/acro");
                return it != c.ini.values.end() && it->second == acro;
            });
            if (!named)
                report.error("locale/", 0,
                             fmt::format("no catalogue has 'lang/acro = {}': the language cannot be chosen", acro));
        }
    }
    std::unique_ptr<ReferencePictures> pictures =
        discPath.empty() ? std::make_unique<ReferencePictures>(patch) : std::make_unique<ReferencePictures>(discPath);
    // The game's executable, which every record must land in.
    std::optional<ExecutableLayout> exe;
    if (!discPath.empty()) {
        try {
            exe = readExecutableLayout(Iso(discPath).get("PSP_GAME/SYSDIR/BOOT.BIN")->read_all());
        } catch (const Error& e) {
            report.error(discPath, 0, fmt::format("PSP_GAME/SYSDIR/BOOT.BIN: {}", e.what()));
        }
    }
    checkUpdateFiles(patch, *pictures, report);
    const std::optional<TextLimits> limits = readTextLimits(patch, report);
    for (const std::string& acro : languages)
        checkLanguage(patch, acro, *pictures, exe ? &*exe : nullptr, limits, result, report);
    // Only every language together tells which files no build reads.
    if (acros.empty()) checkUnreadFiles(patch, languages, report);

    // By file and line, the way an editor walks them; problems of one line keep their order.
    std::stable_sort(result.problems.begin(), result.problems.end(), [](const CheckProblem& a, const CheckProblem& b) {
        return std::tie(a.file, a.line) < std::tie(b.file, b.line);
    });
    return result;
}

}  // namespace quill
