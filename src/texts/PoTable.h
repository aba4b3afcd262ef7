// A translation table as translators edit it: a gettext PO file whose entries carry the text id
// in msgctxt, the source-language line in msgid and the translation in msgstr. The file is read
// and written by libgettextpo; this class adds the rules that turn the entries into the table
// records of texts/<acro>.bin (see Translate):
//
// - an untranslated entry (empty msgstr) contributes its msgid, so the game still shows the
//   source-language line;
// - a fuzzy entry contributes its msgid too, since its translation has not been reviewed;
// - obsolete (#~) entries are left out, and so is the header;
// - an entry without msgctxt is an error (every text needs its id), and so is an id that two
//   entries share.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "stream/Stream.h"

namespace quill {

// A problem of a PO file: the line (0 when the problem has none) and what is wrong.
struct PoProblem {
    std::size_t line = 0;
    std::string text;
};

// What the flags of an entry say about printf-style conversions: "c-format", "no-c-format",
// or neither.
enum class CFormatFlag { Undecided, Yes, No };

struct PoEntry {
    std::string id;           // msgctxt
    std::string source;       // msgid
    std::string translation;  // msgstr, empty when untranslated
    bool fuzzy = false;
    std::size_t line = 0;  // the line of its msgid in the PO file, 0 when not known
    // The text of another language that stands in for the msgid while the entry is untranslated
    // or fuzzy (see PoTable::untranslatedFrom); empty when there is none.
    std::string standIn{};
    // The translator comment ("#. ") written with the entry; reading does not fill it.
    std::string note{};
    CFormatFlag cFormat = CFormatFlag::Undecided;

    // The text that the compiled table holds for this entry.
    const std::string& text() const
    {
        if (!translation.empty() && !fuzzy) return translation;
        return standIn.empty() ? source : standIn;
    }
};

// The header field of a PO file that names the language (its "lang/acro") whose texts a build
// shows for the untranslated and fuzzy entries, instead of their msgid: a new language starts
// with the texts of the one it is translated from, which its players can read, rather than the
// game's own lines.
inline constexpr const char* kUntranslatedFromField = "X-Quill-Untranslated-From";

class PoTable {
public:
    // Reads a PO file. Syntax errors, missing ids and duplicate ids fail with "%s:%d: %s" (the
    // file's name, the line, the problem). The file is UTF-8, with or without a byte order mark;
    // one that is not fails at its first line that is not ("not UTF-8: save it as UTF-8").
    static PoTable readPo(const std::string& path);
    // The same for PO text held in memory; `name` stands for the file in messages. With
    // `problems`, nothing fails: every problem is added there and the table holds the entries
    // that could be read.
    static PoTable readPoText(std::string_view text, const std::string& name,
                              std::vector<PoProblem>* problems = nullptr);
    // Reads the records of a compiled table in their order (a record cut short fails with the
    // stream's read error). Each entry's source and translation are both the record's text.
    static PoTable readTable(Stream& in);

    // Writes the entries as a UTF-8 PO file with a header (under a temporary name until it is
    // complete, as every output).
    void writePo(const std::string& path) const;
    std::string toPoText() const;
    // Writes the compiled table: one record per entry, in order, with the entry's text().
    void writeTable(Stream& out) const;

    // Adds an entry; an id that is already present is an error.
    void add(PoEntry entry);
    // The header's text (the msgstr of the entry with an empty msgid); writePo writes a plain
    // UTF-8 header when it is empty.
    const std::string& header() const { return header_; }
    void setHeader(std::string header) { header_ = std::move(header); }
    // The language named by the header's kUntranslatedFromField, or empty.
    std::string untranslatedFrom() const;
    // Gives each entry the text of the same id in `from` as its stand-in (see PoEntry::standIn).
    void takeStandIns(const PoTable& from);
    const std::vector<PoEntry>& entries() const { return entries_; }
    // The entry with this id, or null.
    const PoEntry* find(std::string_view id) const;

private:
    // What writePo writes, written straight to `path`.
    void writePoFile(const std::string& path) const;

    std::vector<PoEntry> entries_;
    std::string header_;
    std::unordered_map<std::string, std::size_t> index_;  // id -> position in entries_
};

// Reads the PO file of a language by its code: where the untranslated entries of a table take
// their texts from.
using PoLoader = std::function<PoTable(const std::string& acro)>;

// Whether gettext's rule compares the printf-style conversions of an entry: it is flagged
// "c-format", or it has no flag either way and its msgid holds a conversion (holdsCConversion).
bool comparesCConversions(const PoEntry& entry);

// Whether `text` holds a printf-style conversion ("%d", "%-5s", "%2$lu"; not "%%"), read by
// printfDirectives. A directive with the space flag does not count here: in a text that no flag
// calls a format, "50 % off" is a percent sign of prose (an entry flagged c-format is compared
// whatever it holds).
bool holdsCConversion(std::string_view text);

// What msgfmt --check says of a msgstr whose conversions are compared with its msgid's, in
// gettext's own words; empty when they agree.
std::vector<std::string> cFormatProblems(const std::string& msgid, const std::string& msgstr);

// A PO file compiled into the bytes of its table file (what quill-po2bin writes). When its
// header names a language in kUntranslatedFromField, that language's table stands in for the
// untranslated entries: compilePo reads it from "<acro>.po" beside `path`, compilePoText from
// `loader` (without one, such a header is an error).
Bytes compilePo(const std::string& path);
Bytes compilePoText(std::string_view text, const std::string& name, const PoLoader& loader = {});
// The same for a table already read.
Bytes compileTable(PoTable table, const std::string& name, const PoLoader& loader);

}  // namespace quill
