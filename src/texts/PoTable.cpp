#include "PoTable.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <unordered_set>

#include <fmt/printf.h>
#include <gettext-po.h>

#include "Translate.h"
#include "base/Error.h"
#include "platform/Platform.h"
#include "sstring/PrintfDirectives.h"
#include "sstring/sstring.h"
#include "stream/FileStream.h"
#include "stream/MemoryStream.h"

namespace quill {

namespace {

// The first error libgettextpo reports while it reads or writes. The library goes on after an
// error (it recovers and reads the rest of the file), so the error is kept and raised once the
// call has returned; only a fatal error must not return to the library, and that one is thrown
// from the handler (the library is C with unwind tables, so the exception passes through it).
struct PoErrors {
    std::vector<PoProblem> all;
    std::string name;

    void record(const char* filename, std::size_t line, const char* text)
    {
        std::string message = text ? text : "error";
        while (!message.empty() && message.back() == '\n') message.pop_back();
        bool hasLine = filename && line != std::size_t(-1) && line != 0;
        all.push_back({hasLine ? line : 0, std::move(message)});
    }
    std::string first() const { return describe(all.front()); }
    std::string describe(const PoProblem& p) const
    {
        return p.line ? fmt::sprintf("%s:%d: %s", name, p.line, p.text) : fmt::sprintf("%s: %s", name, p.text);
    }
};

thread_local PoErrors* tErrors = nullptr;

void onError(int severity, po_message_t, const char* filename, std::size_t line, std::size_t, int, const char* text)
{
    // Warnings (such as a non-ASCII msgid) are not problems of the table.
    if (severity == PO_SEVERITY_WARNING) return;
    tErrors->record(filename, line, text);
    if (severity == PO_SEVERITY_FATAL_ERROR) throw Error(tErrors->first());
}

void onError2(int severity, po_message_t, const char* filename1, std::size_t line1, std::size_t, int, const char* text1,
              po_message_t, const char*, std::size_t, std::size_t, int, const char*)
{
    // The one two-message error of reading is an entry that repeats both msgctxt and msgid of
    // an earlier one; its line is the repeating entry's (the library does not tell the earlier
    // one's: see nameFirstDefinitions).
    if (severity == PO_SEVERITY_WARNING) return;
    tErrors->record(filename1, line1, text1);
    if (severity == PO_SEVERITY_FATAL_ERROR) throw Error(tErrors->first());
}

const po_xerror_handler kHandler = {onError, onError2};

// Installs an error collector for one library call.
class ErrorScope {
public:
    explicit ErrorScope(std::string name)
    {
        errors_.name = std::move(name);
        previous_ = tErrors;
        tErrors = &errors_;
    }
    ~ErrorScope() { tErrors = previous_; }
    ErrorScope(const ErrorScope&) = delete;
    ErrorScope& operator=(const ErrorScope&) = delete;
    void raise() const
    {
        if (!errors_.all.empty()) throw Error(errors_.first());
    }
    const std::vector<PoProblem>& problems() const { return errors_.all; }
    std::vector<PoProblem>& problems() { return errors_.all; }

private:
    PoErrors errors_;
    PoErrors* previous_ = nullptr;
};

struct PoFileDeleter {
    void operator()(po_file_t file) const { po_file_free(file); }
};
using PoFile = std::unique_ptr<std::remove_pointer_t<po_file_t>, PoFileDeleter>;

struct IteratorDeleter {
    void operator()(po_message_iterator_t it) const { po_message_iterator_free(it); }
};
using PoIterator = std::unique_ptr<std::remove_pointer_t<po_message_iterator_t>, IteratorDeleter>;

// A private file for handing PO text to the library, which only reads and writes named files.
using MemoryFile = platform::ScratchFile;

// Where an entry is in the file, and whether its flags say "no-c-format" (which the library
// does not tell).
struct EntryPlace {
    std::size_t line = 0;
    bool noCFormat = false;
};

// The line of each msgid keyword of the file, in order: the library keeps no line numbers for
// the entries it reads, and these are the lines that messages about an entry should name. The
// entries of a file that the library has read without error line up one to one with these
// keywords (obsolete entries are behind "#~" and are not counted).
std::vector<EntryPlace> entryPlaces(std::string_view text)
{
    std::vector<EntryPlace> places;
    std::size_t number = 0;
    bool noCFormat = false;
    for (const std::string& line : split(text, '\n')) {
        ++number;
        std::size_t i = 0;
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        std::string_view rest = std::string_view(line).substr(i);
        if (startsWith(rest, "#,")) {
            for (const std::string& flag : split(rest.substr(2), ','))
                if (strip(flag) == "no-c-format") noCFormat = true;
        } else if (startsWith(rest, "msgid") && rest.size() > 5 &&
                   (rest[5] == ' ' || rest[5] == '\t' || rest[5] == '"')) {
            places.push_back({number, noCFormat});
            noCFormat = false;
        }
    }
    return places;
}

// The msgctxt and msgid of the entry whose msgid keyword is on `lines[at]`, as they are written.
std::string writtenKey(const std::vector<std::string>& lines, std::size_t at)
{
    auto starts = [&](std::size_t i, std::string_view word) {
        std::string_view line = lines[i];
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        return startsWith(line, word);
    };
    std::string key;
    std::size_t first = at;
    while (first > 0 && starts(first - 1, "\"")) --first;
    if (first > 0 && starts(first - 1, "msgctxt"))
        for (std::size_t i = first - 1; i < at; ++i) key += lines[i] + "\n";
    key += lines[at] + "\n";
    for (std::size_t i = at + 1; i < lines.size() && starts(i, "\""); ++i) key += lines[i] + "\n";
    return key;
}

// The library reports an entry that repeats an earlier one's msgctxt and msgid without the
// earlier one's line: found here, the entries compared as they are written, so that a
// translator can choose which to keep.
void nameFirstDefinitions(std::vector<PoProblem>& problems, std::string_view text)
{
    std::vector<std::string> lines;
    std::vector<std::size_t> msgids;
    for (const std::string& line : split(text, '\n')) {
        std::string_view rest = line;
        while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
        if (startsWith(rest, "msgid") && rest.size() > 5 && (rest[5] == ' ' || rest[5] == '\t' || rest[5] == '"'))
            msgids.push_back(lines.size());
        lines.push_back(line);
    }
    for (PoProblem& p : problems) {
        if (p.text != "duplicate message definition" || p.line == 0 || p.line > lines.size()) continue;
        const std::string key = writtenKey(lines, p.line - 1);
        for (std::size_t at : msgids) {
            if (at + 1 >= p.line) break;
            if (writtenKey(lines, at) == key) {
                p.text += fmt::format(" (first defined at line {})", at + 1);
                break;
            }
        }
    }
}

// The library's words for two slips of typing a string ("keyword "Es" unknown" and "syntax error"
// for a quote inside a text, "end-of-line within string" for a backslash before the closing
// quote), told as what to write instead: one problem a line.
void explainQuoting(std::vector<PoProblem>& problems, std::string_view text)
{
    const std::vector<std::string> lines = split(text, '\n');
    // Whether the quote at `at` is escaped: an odd number of backslashes stands before it.
    auto escaped = [](const std::string& line, std::size_t at) {
        std::size_t backslashes = 0;
        while (at > backslashes && line[at - 1 - backslashes] == '\\') ++backslashes;
        return backslashes % 2 == 1;
    };
    auto stringLine = [](const std::string& line) {
        const std::string s = strip(line);
        return startsWith(s, "\"") || startsWith(s, "msgid") || startsWith(s, "msgstr") || startsWith(s, "msgctxt");
    };
    auto quotes = [&](const std::string& line) {
        std::size_t n = 0;
        for (std::size_t i = 0; i < line.size(); ++i)
            if (line[i] == '"' && !escaped(line, i)) ++n;
        return n;
    };
    auto keepsStringOpen = [&](const std::string& line) {
        const std::string s = strip(line);
        return stringLine(s) && s.size() >= 2 && s.back() == '"' && escaped(s, s.size() - 1) && quotes(s) % 2 == 1;
    };
    std::vector<PoProblem> told;
    std::set<std::size_t> explained;
    for (const PoProblem& p : problems) {
        if (p.line == 0 || p.line > lines.size()) {
            told.push_back(p);
            continue;
        }
        const std::string& line = lines[p.line - 1];
        if (stringLine(line) && quotes(line) > 2) {
            if (explained.insert(p.line).second)
                told.push_back(
                    {p.line, "a '\"' inside the text ends it: write a quote that belongs to the text as \\\""});
            continue;
        }
        if (p.text == "end-of-line within string") {
            std::size_t at = keepsStringOpen(line)                              ? p.line
                             : p.line > 1 && keepsStringOpen(lines[p.line - 2]) ? p.line - 1
                                                                                : 0;
            if (at) {
                if (explained.insert(at).second)
                    told.push_back({at,
                                    "the text ends with a backslash, which makes its closing quote part of the text: "
                                    "write a backslash that belongs to the text as \\\\"});
                continue;
            }
        }
        told.push_back(p);
    }
    problems = std::move(told);
}

// The problem of an entry whose id an earlier entry has: where that one is, so that a
// translator can choose which to keep.
std::string duplicateIdText(const PoEntry& first)
{
    if (first.line == 0) return fmt::sprintf("duplicate text id '%s'", first.id);
    return fmt::sprintf("duplicate text id '%s' (first defined at line %d)", first.id, first.line);
}

// Whether a text is UTF-8, which every text of a table must be.
bool isUtf8(std::string_view text)
{
    try {
        for (std::size_t at = 0; at < text.size();) decodeUtf8(text, at);
        return true;
    } catch (const Error&) {
        return false;
    }
}

// Reads the entries. Without `problems` the first problem fails; with it, every problem is
// collected there and the table keeps the entries that could be read.
PoTable readFrom(const std::string& path, std::string_view text, const std::string& name,
                 std::vector<PoProblem>* problems)
{
    // The table is UTF-8 whatever charset a header names; a file saved in another encoding is
    // told so at its first line that is not, rather than with the library's words for it.
    if (std::size_t line = firstNonUtf8Line(text)) {
        // A file saved in its header's charset (Latin-1, say) converts with gettext's own tool,
        // which sets the header too.
        std::string problem = kNotUtf8;
        std::size_t charset = text.find("charset=");
        if (charset != std::string_view::npos) {
            charset += 8;
            std::size_t end = text.find_first_of("\\\" \n", charset);
            std::string named(text.substr(charset, end == std::string_view::npos ? end : end - charset));
            if (!named.empty() && !equalsIgnoreCaseAscii(named, "UTF-8"))
                problem += fmt::sprintf(
                    "; its header names the charset %s: 'msgconv --to-code=UTF-8 %s -o %s' "
                    "converts it",
                    named, name, name);
        }
        if (!problems) fail(fmt::sprintf("%s:%d: %s", name, line, problem));
        problems->push_back({line, problem});
        return {};
    }
    ErrorScope scope(name);
    PoFile file;
    try {
        file.reset(po_file_read(path.c_str(), &kHandler));
    } catch (const Error& e) {
        if (!problems) throw;
        explainQuoting(scope.problems(), text);
        problems->insert(problems->end(), scope.problems().begin(), scope.problems().end());
        return {};
    }
    nameFirstDefinitions(scope.problems(), text);
    explainQuoting(scope.problems(), text);
    if (problems)
        problems->insert(problems->end(), scope.problems().begin(), scope.problems().end());
    else
        scope.raise();
    if (!file) {
        if (!problems) fail(fmt::sprintf("%s: cannot read the file", name));
        problems->push_back({0, "cannot read the file"});
        return {};
    }

    // The entries line up with the msgid keywords only when the library read the whole file
    // without an error.
    std::vector<EntryPlace> places = scope.problems().empty() ? entryPlaces(text) : std::vector<EntryPlace>{};
    auto lineOf = [&](std::size_t index) { return index < places.size() ? places[index].line : 0; };
    auto problem = [&](std::size_t index, const std::string& message) {
        std::size_t line = lineOf(index);
        if (!problems)
            fail(line ? fmt::sprintf("%s:%d: %s", name, line, message) : fmt::sprintf("%s: %s", name, message));
        problems->push_back({line, message});
    };

    PoTable table;
    PoIterator it(po_message_iterator(file.get(), nullptr));
    std::size_t index = 0;
    while (po_message_t message = po_next_message(it.get())) {
        if (po_message_is_obsolete(message)) continue;
        std::size_t at = index++;
        const char* context = po_message_msgctxt(message);
        const char* msgid = po_message_msgid(message);
        // The header is the entry with an empty msgid and no context.
        if (!context && msgid[0] == '\0') {
            table.setHeader(po_message_msgstr(message));
            continue;
        }
        if (!context) {
            problem(at, fmt::sprintf("entry without msgctxt: every text needs its id (msgid \"%s\")", msgid));
            continue;
        }
        if (const PoEntry* first = table.find(context)) {
            problem(at, duplicateIdText(*first));
            continue;
        }
        // The entry stays, with its first form, so that a checker does not also report the id
        // as missing.
        const bool plural = po_message_msgid_plural(message) != nullptr;
        if (plural)
            problem(at, fmt::sprintf("'%s' has a msgid_plural: the game has no plural forms, and only msgstr[0] would "
                                     "be used; write one msgid and one msgstr",
                                     context));
        const char* msgstr = plural ? po_message_msgstr_plural(message, 0) : po_message_msgstr(message);
        if (!msgstr) msgstr = "";
        // The library checks the texts against the charset that the header names; a header
        // that names another charset, or none, lets other bytes through.
        if (!isUtf8(context) || !isUtf8(msgid) || !isUtf8(msgstr)) {
            problem(at, "invalid multibyte sequence");
            continue;
        }
        PoEntry entry;
        entry.id = context;
        entry.source = msgid;
        entry.translation = msgstr;
        entry.fuzzy = po_message_is_fuzzy(message) != 0;
        entry.line = lineOf(at);
        if (po_message_is_format(message, "c-format"))
            entry.cFormat = CFormatFlag::Yes;
        else if (at < places.size() && places[at].noCFormat)
            entry.cFormat = CFormatFlag::No;
        table.add(std::move(entry));
    }
    return table;
}

}  // namespace

PoTable PoTable::readPo(const std::string& path)
{
    Bytes bytes = readWholeFile(path, limits::kPo);
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // The library takes a byte order mark for a syntax error; the file goes to it without one.
    if (startsWith(text, kUtf8ByteOrderMark)) return readPoText(text, path);
    return readFrom(path, text, path, nullptr);
}

PoTable PoTable::readPoText(std::string_view text, const std::string& name, std::vector<PoProblem>* problems)
{
    text = withoutByteOrderMark(text);
    MemoryFile file;
    file.write(text);
    return readFrom(file.path(), text, name, problems);
}

PoTable PoTable::readTable(Stream& in)
{
    PoTable table;
    while (!in.eof()) {
        TranslationRecord record = readTranslationRecord(in);
        PoEntry entry;
        entry.id = std::move(record.id);
        entry.source = std::move(record.text);
        entry.translation = entry.source;
        // A compiled table may repeat an id, the later record winning; keep that meaning.
        auto same = table.index_.find(entry.id);
        if (same != table.index_.end())
            table.entries_[same->second] = std::move(entry);
        else
            table.add(std::move(entry));
    }
    return table;
}

void PoTable::add(PoEntry entry)
{
    if (entries_.size() >= limits::kTableTexts) fail(tooManyTextsText());
    if (const PoEntry* first = find(entry.id)) fail(duplicateIdText(*first));
    index_.emplace(entry.id, entries_.size());
    entries_.push_back(std::move(entry));
}

const PoEntry* PoTable::find(std::string_view id) const
{
    auto it = index_.find(std::string(id));
    return it == index_.end() ? nullptr : &entries_[it->second];
}

std::string PoTable::untranslatedFrom() const
{
    const std::string field = std::string(kUntranslatedFromField) + ":";
    for (const std::string& line : split(header_, '\n'))
        if (startsWith(line, field)) return strip(std::string_view(line).substr(field.size()));
    return {};
}

void PoTable::takeStandIns(const PoTable& from)
{
    for (PoEntry& e : entries_) {
        const PoEntry* other = from.find(e.id);
        e.standIn = other ? other->text() : std::string();
    }
}

void PoTable::writeTable(Stream& out) const
{
    for (const PoEntry& e : entries_) writeTranslationRecord(out, e.id, e.text());
}

void PoTable::writePo(const std::string& path) const
{
    const std::string text = toPoText();
    writeWholeFile(path, ByteSpan(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

void PoTable::writePoFile(const std::string& path) const
{
    ErrorScope scope(path);
    PoFile file(po_file_create());
    PoIterator it(po_message_iterator(file.get(), nullptr));
    po_message_t header = po_message_create();
    po_message_set_msgid(header, "");
    po_message_set_msgstr(header, header_.empty() ? "MIME-Version: 1.0\n"
                                                    "Content-Type: text/plain; charset=UTF-8\n"
                                                    "Content-Transfer-Encoding: 8bit\n"
                                                  : header_.c_str());
    po_message_insert(it.get(), header);
    for (const PoEntry& e : entries_) {
        po_message_t message = po_message_create();
        if (!e.note.empty()) po_message_set_extracted_comments(message, e.note.c_str());
        po_message_set_msgctxt(message, e.id.c_str());
        po_message_set_msgid(message, e.source.c_str());
        po_message_set_msgstr(message, e.translation.c_str());
        if (e.fuzzy) po_message_set_fuzzy(message, 1);
        if (e.cFormat != CFormatFlag::Undecided)
            po_message_set_format(message, "c-format", e.cFormat == CFormatFlag::Yes);
        po_message_insert(it.get(), message);
    }
    po_file_write(file.get(), path.c_str(), &kHandler);
    scope.raise();
}

std::string PoTable::toPoText() const
{
    MemoryFile file;
    writePoFile(file.path());
    return file.read();
}

}  // namespace quill

namespace quill {

bool comparesCConversions(const PoEntry& entry)
{
    return entry.cFormat == CFormatFlag::Yes ||
           (entry.cFormat == CFormatFlag::Undecided && holdsCConversion(entry.source));
}

bool holdsCConversion(std::string_view text)
{
    for (const PrintfDirective& d : printfDirectives(text))
        if (d.valid() && !d.spaceFlag) return true;
    return false;
}

namespace {

struct FormatProblems {
    std::vector<std::string> found;
};
thread_local FormatProblems* tFormat = nullptr;

void onFormatError(int severity, po_message_t, const char*, std::size_t, std::size_t, int, const char* text)
{
    if (severity == PO_SEVERITY_WARNING || !tFormat) return;
    std::string message = text ? text : "error";
    while (!message.empty() && message.back() == '\n') message.pop_back();
    tFormat->found.push_back(message);
    if (severity == PO_SEVERITY_FATAL_ERROR) throw Error(message);
}

void onFormatError2(int severity, po_message_t m, const char* f, std::size_t l, std::size_t c, int w, const char* text,
                    po_message_t, const char*, std::size_t, std::size_t, int, const char*)
{
    onFormatError(severity, m, f, l, c, w, text);
}

const po_xerror_handler kFormatHandler = {onFormatError, onFormatError2};

}  // namespace

std::vector<std::string> cFormatProblems(const std::string& msgid, const std::string& msgstr)
{
    // A message belongs to a file, which frees it.
    PoFile file(po_file_create());
    PoIterator it(po_message_iterator(file.get(), nullptr));
    po_message_t message = po_message_create();
    po_message_insert(it.get(), message);
    po_message_set_msgid(message, msgid.c_str());
    po_message_set_msgstr(message, msgstr.c_str());
    po_message_set_format(message, "c-format", 1);
    FormatProblems problems;
    FormatProblems* previous = tFormat;
    tFormat = &problems;
    struct Restore {
        FormatProblems*& slot;
        FormatProblems* value;
        ~Restore() { slot = value; }
    } restore{tFormat, previous};
    po_message_check_format(message, &kFormatHandler);
    return problems.found;
}

Bytes compileTable(PoTable table, const std::string& name, const PoLoader& loader)
{
    const std::string from = table.untranslatedFrom();
    if (!from.empty()) {
        // A code is a file name beside this one, nothing that leads elsewhere.
        if (from.find_first_of("/\\") != std::string::npos || from == "." || from == "..")
            fail(fmt::sprintf("%s: %s '%s' is no language code", name, kUntranslatedFromField, from));
        if (!loader)
            fail(fmt::sprintf("%s: %s names '%s', and no table of it is at hand", name, kUntranslatedFromField, from));
        table.takeStandIns(loader(from));
    }
    MemoryStream out;
    table.writeTable(out);
    return std::move(out.data());
}

Bytes compilePo(const std::string& path)
{
    std::size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    return compileTable(PoTable::readPo(path), path, [&](const std::string& acro) {
        const std::string sibling = folder + acro + ".po";
        // Outside a patch's texts/ folder the language it names is not at hand: say which
        // file the untranslated entries need, not only that a file did not open.
        if (!platform::fileInfo(sibling))
            fail(
                fmt::sprintf("%s: %s names '%s', whose texts the untranslated entries show, and there is no "
                             "%s beside it: build it inside the patch folder's texts/, or put %s.po beside it",
                             path, kUntranslatedFromField, acro, sibling, acro));
        return PoTable::readPo(sibling);
    });
}

Bytes compilePoText(std::string_view text, const std::string& name, const PoLoader& loader)
{
    return compileTable(PoTable::readPoText(text, name), name, loader);
}

}  // namespace quill
