#include "TopicCheck.h"

#include <fmt/format.h>

#include "base/Error.h"
#include "btd/BTD.h"
#include "sstring/sstring.h"

namespace quill {

std::set<std::string> checkTopics(const LanguageTable& table, const Translate& translate, CheckReporter& report)
{
    std::set<std::string> bases;
    for (const PoEntry& e : table.po.entries()) {
        bool topic = startsWith(e.id, "mpt_"), question = startsWith(e.id, "mpq_");
        if (!topic && !question) continue;
        std::string rest = e.id.substr(4);
        for (int cut = question ? 2 : 1; cut > 0 && !rest.empty(); --cut) {
            std::size_t underscore = rest.rfind('_');
            rest = underscore == std::string::npos ? std::string() : rest.substr(0, underscore);
        }
        if (!rest.empty()) bases.insert(rest);
    }

    std::set<std::string> asked;
    for (const std::string& base : bases) {
        auto need = [&](const std::string& id, std::size_t field, const char* what) {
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
                shown = translate.get(id);
            } catch (const Error&) {
                return;  // not UTF-8, reported with the entry
            }
            // A field holds one line: a line break would be written into it as a byte of text.
            if (e->text().find('\n') != std::string::npos)
                report.error(table.file, e->line,
                             fmt::format("'{}' holds a line break (\\n): a {} is one line, and the topic file would "
                                         "keep the break inside its field",
                                         id, what));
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

}  // namespace quill
