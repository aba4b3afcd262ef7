#include "TextLimits.h"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "base/Error.h"
#include "catalogue/Ini.h"
#include "sstring/sstring.h"
#include "translation/PatchLayout.h"

namespace quill {

namespace {

const char* const kKinds[] = {"dialogue", "menus", "topics", "questions"};

// What a warning calls a text of each kind.
std::string kindName(const std::string& kind)
{
    if (kind == "dialogue") return "dialogue";
    if (kind == "menus") return "menu";
    if (kind == "topics") return "topic name";
    return "topic question";
}

}  // namespace

std::optional<TextLimits> readTextLimits(FS_Entry& patch, CheckReporter& report)
{
    FS_EntryPtr file = patchFile(patch, kTextLimitsFile);
    if (!file) return std::nullopt;
    Ini ini;
    try {
        StreamPtr in = file->open(OpenMode::Read, false);
        ini.load(*in);
    } catch (const Error& e) {
        report.error(kTextLimitsFile, 0, e.what());
        return std::nullopt;
    }
    TextLimits limits;
    for (const auto& [key, value] : ini.values) {
        const std::size_t at = ini.lines.count(key) ? ini.lines.at(key) : 0;
        const std::size_t slash = key.find('/');
        const std::string kind = slash == std::string::npos ? std::string() : key.substr(0, slash);
        const std::string name = slash == std::string::npos ? key : key.substr(slash + 1);
        if (std::find(std::begin(kKinds), std::end(kKinds), kind) == std::end(kKinds)) {
            report.error(kTextLimitsFile, at,
                         fmt::format("'{}' is in no section of a kind of text: the sections are [dialogue], "
                                     "[menus], [topics] and [questions]",
                                     key));
            continue;
        }
        if (name != "line" && name != "lines") {
            report.error(kTextLimitsFile, at,
                         fmt::format("'{}' is no limit: a section holds 'line' (characters of a line) and 'lines' "
                                     "(lines of a box)",
                                     name));
            continue;
        }
        std::size_t number = 0;
        auto [end, problem] = std::from_chars(value.data(), value.data() + value.size(), number);
        if (value.empty() || problem != std::errc() || end != value.data() + value.size() || number == 0) {
            report.error(kTextLimitsFile, at, fmt::format("'{}' is '{}', not a number of at least 1", key, value));
            continue;
        }
        TextLimit& limit = limits[kind];
        (name == "line" ? limit.line : limit.lines) = number;
        (name == "line" ? limit.lineAt : limit.linesAt) = at;
    }
    return limits;
}

std::string textKind(const std::string& id, const std::map<std::string, std::string>& scriptKinds)
{
    if (startsWith(id, "mpt_")) return "topics";
    if (startsWith(id, "mpq_")) return "questions";
    auto it = scriptKinds.find(id);
    return it == scriptKinds.end() ? std::string() : it->second;
}

void checkTextLimits(const LanguageTable& table, const TextLimits& limits,
                     const std::map<std::string, std::string>& scriptKinds, CheckReporter& report)
{
    for (const PoEntry& e : table.po.entries()) {
        // What the translator wrote; untranslated entries show a text checked in its own file.
        if (!table.compiled && (e.translation.empty() || e.fuzzy)) continue;
        auto limit = limits.find(textKind(e.id, scriptKinds));
        if (limit == limits.end()) continue;
        const TextLimit& l = limit->second;
        const std::string what = kindName(limit->first);
        std::vector<std::size_t> lengths{0};
        try {
            const std::string& text = e.text();
            for (std::size_t at = 0; at < text.size();) {
                if (decodeUtf8(text, at) == U'\n')
                    lengths.push_back(0);
                else
                    ++lengths.back();
            }
        } catch (const Error&) {
            continue;  // reported with the entry
        }
        for (std::size_t i = 0; i < lengths.size(); ++i)
            if (l.line && lengths[i] > l.line)
                report.warning(table.file, e.line,
                               fmt::format("'{}': line {} is {} characters; a {} line holds {} ({}:{})", e.id, i + 1,
                                           lengths[i], what, l.line, kTextLimitsFile, l.lineAt));
        if (l.lines && lengths.size() > l.lines)
            report.warning(table.file, e.line,
                           fmt::format("'{}' has {} lines; a {} box holds {} ({}:{})", e.id, lengths.size(), what,
                                       l.lines, kTextLimitsFile, l.linesAt));
    }
}

}  // namespace quill
