/*
 * Cuts, compares and rewrites byte strings, and decodes, encodes and displays UTF-8. Most results
 * are new strings, but withoutByteOrderMark returns a view into the caller's text, which must
 * outlive it. UTF-8 reading rests on tryDecodeUtf8, which leaves the position alone on failure:
 * shown then steps over one bad byte, while decodeUtf8 reports the position in an error.
 * firstNonUtf8Line turns that error into a line number.
 */
#include "sstring.h"

#include <algorithm>

#include <fmt/printf.h>

#include "base/Error.h"

namespace quill {

std::vector<std::string> split(std::string_view text, char delimiter, std::size_t maxPieces, bool fill)
{
    std::vector<std::string> pieces;
    if (maxPieces == 0) return pieces;
    std::size_t start = 0;
    // One place is held back for the rest of the text: "a,b,c" with maxPieces 2 gives "a" and
    // "b,c".
    while (pieces.size() + 1 < maxPieces) {
        std::size_t at = text.find(delimiter, start);
        if (at == std::string_view::npos) break;
        pieces.emplace_back(text.substr(start, at - start));
        start = at + 1;
    }
    // This runs even when nothing is left, so an empty text gives one empty piece and "a," gives
    // "a" and an empty one.
    pieces.emplace_back(text.substr(start));
    // Padding goes up to maxPieces itself, so a caller that sets fill must also pass a small
    // limit, not the default.
    if (fill)
        while (pieces.size() < maxPieces) pieces.emplace_back();
    return pieces;
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string strip(std::string_view text)
{
    std::size_t b = 0, e = text.size();
    while (b < e && isSpace(text[b])) ++b;
    while (e > b && isSpace(text[e - 1])) --e;
    return std::string(text.substr(b, e - b));
}

std::string unescape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A backslash that ends the text has no partner and is copied as it is by the last
        // push_back.
        if (text[i] == '\\' && i + 1 < text.size()) {
            // An escape is a pair: its second character never starts another escape, so \\n is
            // the pair \\ (kept as two backslashes) and then n, not a backslash and a line feed.
            char n = text[++i];
            if (n == 'n' || n == 'r' || n == 't') {
                out.push_back(n == 'n' ? '\n' : n == 'r' ? '\r' : '\t');
            } else {
                out.push_back('\\');
                out.push_back(n);
            }
            continue;
        }
        out.push_back(text[i]);
    }
    return out;
}

bool startsWith(std::string_view text, std::string_view prefix)
{
    // substr shortens to what is there, so a text shorter than the prefix simply compares unequal.
    return text.substr(0, prefix.size()) == prefix;
}

bool endsWith(std::string_view text, std::string_view suffix)
{
    // The size test must come first: otherwise the subtraction would wrap and substr would throw.
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::string toLowerAscii(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

bool equalsIgnoreCaseAscii(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && toLowerAscii(a) == toLowerAscii(b);
}

std::string replaceAll(std::string_view text, std::string_view from, std::string_view to)
{
    std::string out;
    std::size_t start = 0;
    for (;;) {
        // The search resumes after the match in the original text, so a `from` inside `to` is not
        // replaced again; "aaa" with "aa" to "b" gives "ba". An empty `from` would match at start
        // forever.
        std::size_t at = text.find(from, start);
        if (at == std::string_view::npos) break;
        out.append(text.substr(start, at - start));
        out.append(to);
        start = at + from.size();
    }
    out.append(text.substr(start));
    return out;
}

namespace {

// The character at `pos` and the position after it; false, with `pos` unchanged, for a byte
// that does not begin a valid UTF-8 character.
bool tryDecodeUtf8(std::string_view text, std::size_t& pos, char32_t& cp)
{
    if (pos >= text.size()) return false;
    auto byte = [&](std::size_t i) { return std::uint8_t(text[i]); };
    std::uint8_t lead = byte(pos);
    std::size_t length;
    if (lead < 0x80) {
        ++pos;
        cp = lead;
        return true;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        cp = lead & 0x07;
    } else {
        return false;
    }
    // pos is below the size here, so the subtraction cannot wrap; a sequence cut off by the end of
    // the text is refused before its bytes are read.
    if (text.size() - pos < length) return false;
    for (std::size_t i = 1; i < length; ++i) {
        std::uint8_t b = byte(pos + i);
        if ((b & 0xC0) != 0x80) return false;
        cp = (cp << 6) | (b & 0x3F);
    }
    // Indexed by sequence length, the smallest value that needs that many bytes. C0 80 decodes to
    // 0, below the 0x80 for two bytes, and is refused as overlong.
    static constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMinimum[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    pos += length;
    return true;
}

std::string shown(std::string_view text, bool keepLineFeeds)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t start = pos;
        char32_t cp = 0;
        // A C0 or C1 control, DEL, or a byte that is no UTF-8 (0x9B alone is CSI to some
        // terminals) is shown by its bytes' values.
        const bool valid = tryDecodeUtf8(text, pos, cp);
        if (valid && !(cp < 0x20 || (cp >= 0x7F && cp < 0xA0))) {
            out.append(text.substr(start, pos - start));
            continue;
        }
        if (valid && cp == '\n' && keepLineFeeds) {
            out.push_back('\n');
            continue;
        }
        // A failed decode left pos at start, so exactly one byte is taken and decoding tries again
        // at the next.
        if (!valid) pos = start + 1;
        // A valid control is shown by all its bytes: U+0085 comes out as \xc2\x85.
        for (std::size_t i = start; i < pos; ++i) out += fmt::format("\\x{:02x}", std::uint8_t(text[i]));
    }
    return out;
}

}  // namespace

char32_t decodeUtf8(std::string_view text, std::size_t& pos)
{
    char32_t cp = 0;
    // pos has not moved on failure, so the message names the first byte of the bad sequence.
    if (!tryDecodeUtf8(text, pos, cp)) fail(fmt::sprintf("Invalid UTF-8 sequence at byte %d", pos));
    return cp;
}

std::string shownText(std::string_view text)
{
    return shown(text, false);
}

std::string shownLines(std::string_view text)
{
    return shown(text, true);
}

std::string_view withoutByteOrderMark(std::string_view text)
{
    return startsWith(text, kUtf8ByteOrderMark) ? text.substr(kUtf8ByteOrderMark.size()) : text;
}

std::size_t firstNonUtf8Line(std::string_view text)
{
    std::size_t line = 1;
    for (std::size_t at = 0; at < text.size();) {
        // Counting before decoding is right because a line feed is itself valid UTF-8 and so is
        // never the byte that fails.
        if (text[at] == '\n') ++line;
        try {
            decodeUtf8(text, at);
        } catch (const Error&) {
            return line;
        }
    }
    return 0;
}

void appendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out.push_back(char(cp));
    } else if (cp < 0x800) {
        out.push_back(char(0xC0 | (cp >> 6)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        // U+20AC gives E2 82 AC: its top four bits are 2, the middle six 0x02 and the low six
        // 0x2C.
        out.push_back(char(0xE0 | (cp >> 12)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (cp >> 18)));
        out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    }
}

std::size_t editDistance(std::string_view a, std::string_view b)
{
    // One row of the distance table is enough: after round i, row[j] is the distance between the
    // first i bytes of a and the first j of b. It starts as j insertions into an empty string.
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // row[j] still holds the previous round's value, which the next column needs as its
            // diagonal, so it is saved before being overwritten.
            std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

}  // namespace quill
