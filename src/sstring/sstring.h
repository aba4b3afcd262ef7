// String helpers shared by the script readers, the catalogues and the content rules. Strings
// are byte strings; only the UTF-8 helpers look at characters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace quill {

// Splits at every `delimiter` into at most `maxPieces` pieces (the last one keeps the rest of
// the text, delimiters included). With `fill`, the result is padded with empty pieces up to
// `maxPieces`.
std::vector<std::string> split(std::string_view text, char delimiter,
                               std::size_t maxPieces = std::numeric_limits<std::size_t>::max(), bool fill = false);

// Removes space, tab, CR, LF, vertical tab and form feed from both ends.
std::string strip(std::string_view text);
bool isSpace(char c);

// Replaces the escapes \n, \r and \t; a backslash before any other character stays as it is,
// together with that character.
std::string unescape(std::string_view text);

bool startsWith(std::string_view text, std::string_view prefix);
bool endsWith(std::string_view text, std::string_view suffix);
std::string toLowerAscii(std::string_view text);
bool equalsIgnoreCaseAscii(std::string_view a, std::string_view b);

// The number of single-character edits (insertions, deletions, replacements) between two
// strings: a misspelt name is one or two edits away from the one meant.
std::size_t editDistance(std::string_view a, std::string_view b);

// Replaces every occurrence of `from` (non-empty) by `to`, left to right, non-overlapping.
std::string replaceAll(std::string_view text, std::string_view from, std::string_view to);

// Decodes the UTF-8 character at `pos` and advances `pos` past it. Invalid or truncated
// sequences, overlong forms, surrogates and values above U+10FFFF fail with
// "Invalid UTF-8 sequence at byte %d".
char32_t decodeUtf8(std::string_view text, std::size_t& pos);
void appendUtf8(std::string& out, char32_t codePoint);

// Text that came from a file (a name on a disc, a disc id, a line of a patch), made safe to show
// to a person: a control character, which a terminal would obey (ESC starts the sequences that
// set its title or move its cursor), and every byte that is not UTF-8 are written as "\x1b".
// Other text, backslashes included, stays as it is, so ordinary names show unchanged.
std::string shownText(std::string_view text);
// The same for a message of several lines: its line feeds stay.
std::string shownLines(std::string_view text);

// The byte order mark that some editors (Windows Notepad) write at the start of a UTF-8 file.
inline constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";
// `text` without the byte order mark it may begin with.
std::string_view withoutByteOrderMark(std::string_view text);
// The line (from 1; lines end at LF) of the first byte of `text` that is not UTF-8, or 0 when
// all of it is.
std::size_t firstNonUtf8Line(std::string_view text);
// What a text file of a patch that is not UTF-8 is told, after its name and line.
inline constexpr const char* kNotUtf8 = "not UTF-8: save it as UTF-8";

}  // namespace quill
