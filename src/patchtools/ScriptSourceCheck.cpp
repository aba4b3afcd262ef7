/*
 * Assembles each script source into a stream that is thrown away, just to collect the problems.
 * The RecordingTable links the two sides: the assembler asks it for ids while a line is assembled,
 * and the check then reads those ids from its line list.
 */
#include "ScriptSourceCheck.h"

#include <fmt/format.h>

#include "assembler/Assembler.h"
#include "base/Error.h"
#include "sstring/sstring.h"
#include "stream/MemoryStream.h"
#include "translation/PatchLayout.h"

namespace quill {

bool checkScriptSources(FS_Entry& patch, const std::string& tableFile, RecordingTable& table, CheckReporter& report,
                        std::map<std::string, std::string>* kinds)
{
    FS_EntryPtr folder;
    // A patch without a script entry is no error; get throws for it, and the caller learns of it
    // by the false result.
    try {
        folder = patch.get("script");
    } catch (const Error&) {
        return false;
    }
    if (!isPatchFolder(*folder)) return false;
    folder->each_child([&](const FS_EntryPtr& child) {
        if (!isPatchFile(*child) || !endsWith(child->name(), ".txt")) return;
        const std::string file = "script/" + child->name();
        Assembler assembler;
        assembler.setAsciiLiterals(true);
        assembler.setTranslate(&table);
        // Captured by reference, so the diagnostics callback reports the line being assembled.
        std::size_t lineNo = 0;
        assembler.setDiagnostics([&](const std::string& text) {
            // A missing text is reported below with the id; a number that does not read
            // becomes 0 in the game's script.
            if (startsWith(text, "Failing to convert")) report.error(file, lineNo, text + ": the number becomes 0");
        });
        MemoryStream out;
        try {
            Bytes bytes = child->read_all(limits::kScript);
            std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            if (std::size_t line = firstNonUtf8Line(text)) report.error(file, line, kNotUtf8);
            std::string_view body = withoutByteOrderMark(text);
            MemoryStream source(Bytes(body.begin(), body.end()));
            assembler.begin(out);
            std::string line;
            while (source.readLine(line)) {
                ++lineNo;
                // The ids of the previous line must go, or they would be reported again here.
                table.line.clear();
                // The inner try keeps a bad line from ending the file.
                try {
                    assembler.assembleLine(line);
                } catch (const Error& e) {
                    report.error(file, lineNo, e.what());
                }
                if (kinds && !table.line.empty()) {
                    const std::string stripped = strip(line);
                    const std::string mnemonic = toLowerAscii(stripped.substr(0, stripped.find_first_of(" \t")));
                    // emplace keeps the first kind: an id met in dialogue stays "dialogue" even if
                    // a title line uses it later.
                    for (const std::string& id : table.line)
                        kinds->emplace(id, mnemonic == "title" || mnemonic == "75" ? "menus" : "dialogue");
                }
                // The qualified call avoids the recording override, which would append to
                // table.line while this loop walks it.
                for (const std::string& id : table.line)
                    if (!table.Translate::has(id))
                        report.error(file, lineNo,
                                     fmt::format("{} has no text '{}': the game shows the id", tableFile, id));
            }
            assembler.finish();
        } catch (const Error& e) {
            report.error(file, 0, e.what());
        }
    });
    return true;
}

}  // namespace quill
