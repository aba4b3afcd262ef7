#include "PatchCheck.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <tuple>

#include <fmt/format.h>

#include "CatalogueCheck.h"
#include "CheckReporter.h"
#include "translation/PatchLayout.h"
#include "PictureCheck.h"
#include "RecordingTable.h"
#include "ScriptSourceCheck.h"
#include "TableCheck.h"
#include "TopicCheck.h"
#include "UnreadFileCheck.h"
#include "patcher/Patcher.h"
#include "stream/Error.h"
#include "texts/StringProcessor.h"

namespace quill {

namespace {

// Reads the three patch scripts into `patcher`, reporting each script's error at its line.
void checkPatchScripts(FS_Entry& patch, const std::string& acro, Patcher& patcher, CheckReporter& report)
{
    patcher.set("split_text", "1");
    for (const std::string& path : patchScriptPaths(acro)) {
        FS_EntryPtr script = patchFile(patch, path);
        if (!script) continue;  // reported with the parts a build needs
        try {
            StreamPtr in = script->open(OpenMode::Read, false);
            checkInputSize(path, in->size(), limits::kPatchScript);
            patcher.parse(*in);
        } catch (const PatchScriptError& e) {
            report.error(path, std::size_t(e.line()), e.problem());
        } catch (const Error& e) {
            report.error(path, 0, e.what());
        }
    }
}

void checkLanguage(FS_Entry& patch, const std::string& acro, const ReferencePictures& pictures, CheckReport& result,
                   CheckReporter& report)
{
    for (const std::string& path : missingForBuild(patch, acro))
        report.error(path, 0, fmt::format("missing: a build of '{}' reads it{}", acro, packAdvice(patch)));

    StringProcessor processor;
    Patcher patcher;
    patcher.setProcessor(&processor);
    checkPatchScripts(patch, acro, patcher, report);
    checkPictures(patch, acro, pictures, report);

    std::optional<LanguageTable> table = readLanguageTable(patch, acro, report);
    if (!table) return;
    LanguageCounts counts;
    counts.acro = acro;
    counts.compiled = table->compiled;
    checkEntries(*table, processor, counts, report);
    result.languages.push_back(counts);

    RecordingTable translate;
    for (const PoEntry& e : table->po.entries()) translate.table()[e.id] = e.text();
    translate.setProcessor(&processor);
    const bool sources = checkScriptSources(patch, table->file, translate, report);
    std::set<std::string> used = checkTopics(*table, translate, report);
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
    for (const std::string& acro : languages) checkLanguage(patch, acro, *pictures, result, report);
    // Only every language together tells which files no build reads.
    if (acros.empty()) checkUnreadFiles(patch, languages, report);

    // By file and line, the way an editor walks them; problems of one line keep their order.
    std::stable_sort(result.problems.begin(), result.problems.end(), [](const CheckProblem& a, const CheckProblem& b) {
        return std::tie(a.file, a.line) < std::tie(b.file, b.line);
    });
    return result;
}

}  // namespace quill
