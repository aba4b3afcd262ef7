/*
 * Turns the collected problems and language counts into lines of text, recounting from the current
 * fields on every call.
 */
#include "CheckReport.h"

#include <algorithm>

#include <fmt/format.h>

namespace quill {

// `prefix` is joined on as it stands, so a folder must bring its own trailing slash.
std::string CheckProblem::format(const std::string& prefix) const
{
    const char* kind = error ? "error" : "warning";
    if (line == 0) return fmt::format("{}{}: {}: {}", prefix, file, kind, text);
    return fmt::format("{}{}:{}: {}: {}", prefix, file, line, kind, text);
}

double LanguageCounts::translatedPercent() const
{
    std::size_t all = translated + fuzzy + untranslated;
    // An empty table counts as complete, avoiding 0/0; fuzzy texts only enlarge the divisor: 120
    // of 120 + 2 + 1 gives 97.56.
    return all == 0 ? 100.0 : 100.0 * double(translated) / double(all);
}

std::string LanguageCounts::format() const
{
    return fmt::format("{}: {} translated, {} fuzzy, {} untranslated ({:.1f}% translated){}", acro, translated, fuzzy,
                       untranslated, translatedPercent(), compiled ? " (compiled table)" : "");
}

std::size_t CheckReport::errors() const
{
    return std::size_t(std::count_if(problems.begin(), problems.end(), [](const CheckProblem& p) { return p.error; }));
}

std::size_t CheckReport::warnings() const
{
    return problems.size() - errors();
}

std::string CheckReport::summary() const
{
    std::size_t e = errors(), w = warnings();
    // Zero takes the plural: "0 errors, 1 warning".
    return fmt::format("{} error{}, {} warning{}", e, e == 1 ? "" : "s", w, w == 1 ? "" : "s");
}

}  // namespace quill
