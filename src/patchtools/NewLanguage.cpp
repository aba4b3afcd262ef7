#include "NewLanguage.h"

#include <ctime>
#include <filesystem>

#include <fmt/format.h>

#include "CatalogueCheck.h"
#include "base/Error.h"
#include "catalogue/Languages.h"
#include "platform/Platform.h"
#include "sfs/HostFolder.h"
#include "sstring/sstring.h"
#include "stream/FileStream.h"
#include "stream/PendingFile.h"
#include "texts/PoTable.h"
#include "translation/ContentRules.h"
#include "translation/PatchArchive.h"
#include "translation/PatchLayout.h"

namespace quill {

namespace {

ByteSpan bytesOf(const std::string& text)
{
    return ByteSpan(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// The lines of a file after the comment lines it begins with (`comment` their first
// characters), which describe the language it was written for.
std::string withoutLeadingComments(const std::string& text, std::string_view comment)
{
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        std::string line = strip(std::string_view(text).substr(at, end == std::string::npos ? end : end - at));
        if (!line.empty() && !startsWith(line, comment)) break;
        if (end == std::string::npos) return {};
        at = end + 1;
    }
    return text.substr(at);
}

// The catalogue of `from` with the keys of its [lang] section set for the new language.
std::string catalogueFor(const std::string& from, const NewLanguage& l, const std::string& fromFile)
{
    std::string out = fmt::format(
        "# {} catalogue of the quill interface, made from {}: translate the values after \"=\".\n", l.name, fromFile);
    std::string section;
    for (const std::string& raw : split(withoutLeadingComments(from, "#"), '\n')) {
        std::string line = strip(raw);
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') section = line.substr(1, line.size() - 2);
        std::size_t equals = line.find('=');
        if (section == "lang" && equals != std::string::npos) {
            std::string key = strip(std::string_view(line).substr(0, equals));
            if (key == "id") line = fmt::format("id = {}", l.id);
            if (key == "name") line = "name = " + l.name;
            if (key == "acro") line = "acro = " + l.acro;
            out += line + "\n";
            continue;
        }
        out += raw + "\n";
    }
    while (endsWith(out, "\n\n")) out.pop_back();
    return out;
}

// Every entry of `from` untranslated, with its text as the translator comment.
PoTable tableFor(const PoTable& from, const NewLanguage& l)
{
    // The fields that PO editors fill in and msgfmt --check asks for; the translator is not
    // known yet.
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    platform::utcTime(std::int64_t(now), utc);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M+0000", &utc);
    PoTable table;
    table.setHeader(
        fmt::format("Project-Id-Version: quill\n"
                    "PO-Revision-Date: {}\n"
                    "Last-Translator: \n"
                    "Language-Team: {}\n"
                    "Language: {}\n"
                    "MIME-Version: 1.0\n"
                    "Content-Type: text/plain; charset=UTF-8\n"
                    "Content-Transfer-Encoding: 8bit\n"
                    "{}: {}\n",
                    date, l.name, l.acro, kUntranslatedFromField, l.from));
    for (const PoEntry& e : from.entries()) {
        PoEntry entry;
        entry.id = e.id;
        entry.source = e.source;
        entry.note = l.from + ": " + e.text();
        table.add(std::move(entry));
    }
    return table;
}

std::string scriptFor(const std::string& from, const NewLanguage& l, const std::string& fromFile)
{
    std::string script = fmt::format(
                             "// {}. The number the game keeps for the text language, and the characters beyond ASCII\n"
                             "// that the texts use, each mapped to the next free code of the glyph table. Made from\n"
                             "// {}: its characters stay mapped while its texts stand in for untranslated ones.\n",
                             l.name, fromFile) +
                         withoutLeadingComments(from, "//");
    // Lines added at the end must start a line of their own.
    if (!endsWith(script, "\n")) script += "\n";
    return script;
}

bool exists(const std::string& path)
{
    return platform::fileInfo(path, false).has_value();
}

}  // namespace

std::vector<std::string> addLanguage(const std::string& folder, const NewLanguage& l)
{
    for (const std::string* code : {&l.acro, &l.from})
        if (!isPlainFileName(*code) || code->find_first_of(" \t\n\r") != std::string::npos)
            fail(fmt::format("'{}' is no language code: it names the language's files", *code));
    if (l.acro == l.from) fail(fmt::format("'{}' is the language it would be made from", l.acro));
    if (l.name.empty() || l.name.find_first_of("\r\n") != std::string::npos)
        fail("The language's name is one line of text");
    FS_EntryPtr patch = readPatch(folder);
    if (!dynamic_cast<HostFolder*>(patch.get())) fail(fmt::format("'{}' is not a patch folder", folder));

    // The language made from: its catalogue (by its code, whatever the file's name), table and
    // patch script.
    CheckReport ignored;
    CheckReporter report(ignored);
    std::string fromCatalogue;
    std::string catalogueText;
    for (const CheckedCatalogue& c : readCatalogues(*patch, report)) {
        auto acro = c.ini.values.find("lang/acro");
        if (acro == c.ini.values.end()) continue;
        if (acro->second == l.acro) fail(fmt::format("{} is the catalogue of '{}' already", c.file, l.acro));
        if (acro->second == l.from && fromCatalogue.empty()) {
            fromCatalogue = c.file;
            catalogueText = toString(patch->get(c.file)->read_all(limits::kCatalogue));
        }
    }
    if (fromCatalogue.empty()) fail(fmt::format("No catalogue of '{}' has 'lang/acro = {}'", folder, l.from));
    const std::string fromTable = "texts/" + l.from + ".po", fromScript = "exe/langs/" + l.from + ".txt";
    for (const std::string& path : {fromTable, fromScript})
        if (!patchFile(*patch, path))
            fail(fmt::format("'{}' has no {}, which the new language is made from", folder, path));

    const std::string root = endsWith(folder, "/") ? folder : folder + "/";
    const std::vector<std::string> made{"locale/" + l.acro + ".txt", "texts/" + l.acro + ".po",
                                        "exe/langs/" + l.acro + ".txt", "images/" + l.acro + "/"};
    for (const std::string& path : made)
        if (exists(root + path)) fail(fmt::format("{}{} is there already", root, path));

    const std::string catalogue = catalogueFor(catalogueText, l, fromCatalogue);
    const PoTable table = tableFor(PoTable::readPo(root + fromTable), l);
    const std::string script =
        scriptFor(toString(patch->get(fromScript)->read_all(limits::kPatchScript)), l, fromScript);

    // All or nothing: a language half made would stop the next try ("... is there already").
    // The files are written under temporary names first, the folders made, and only then do
    // the files take their names; a failure removes the folders that this call made.
    PendingFile catalogueFile(root + made[0]), tableFile(root + made[1]), scriptFile(root + made[2]);
    catalogueFile.write(bytesOf(catalogue));
    tableFile.write(toBytes(table.toPoText()));
    scriptFile.write(bytesOf(script));
    std::vector<std::string> madeFolders;
    try {
        for (const std::string& path : {root + "images", root + made[3]}) {
            if (exists(path)) continue;
            makeFolder(path);
            madeFolders.push_back(path);
        }
        catalogueFile.commit();
        tableFile.commit();
        scriptFile.commit();
    } catch (...) {
        for (PendingFile* file : {&catalogueFile, &tableFile, &scriptFile})
            if (file->committed()) platform::removeFile(file->finalPath());
        std::error_code ignored;
        for (auto it = madeFolders.rbegin(); it != madeFolders.rend(); ++it)
            std::filesystem::remove(platform::fsPath(*it), ignored);
        throw;
    }
    return made;
}

}  // namespace quill
