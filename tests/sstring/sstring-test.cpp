#include <climits>

#include <gtest/gtest.h>

#include "TestUtil.h"
#include "sstring/PrintfDirectives.h"
#include "sstring/sstring.h"
#include "texts/PoTable.h"

using namespace quill;
using V = std::vector<std::string>;

TEST(Split, LimitsAndFills)
{
    EXPECT_EQ(split("a b c d", ' ', 3), (V{"a", "b", "c d"}));
    EXPECT_EQ(split("a  b", ' ', 3), (V{"a", "", "b"}));
    EXPECT_EQ(split("a", ' ', 3, true), (V{"a", "", ""}));
    EXPECT_EQ(split("x,y,", ','), (V{"x", "y", ""}));
    EXPECT_EQ(split("", ','), (V{""}));
}

TEST(Strings, StripUnescapePrefix)
{
    EXPECT_EQ(strip(" \t\v\fx y\r\n"), "x y");
    EXPECT_EQ(unescape(R"(a\nb\tc\rd\\e\"f\)"), "a\nb\tc\rd\\\\e\\\"f\\");
    EXPECT_TRUE(startsWith("/PSP_GAME/USRDIR/data/mpx.btd", "/PSP_GAME/USRDIR/data/mp"));
    EXPECT_FALSE(startsWith("/psp_game", "/PSP_GAME"));
    EXPECT_TRUE(equalsIgnoreCaseAscii("Title.GIM", "title.gim"));
    EXPECT_EQ(replaceAll("a///b", "//", "/"), "a//b");
}

TEST(Utf8, RoundTripsAndRejectsMalformedInput)
{
    std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
    std::size_t pos = 0;
    std::u32string decoded;
    while (pos < text.size()) decoded.push_back(decodeUtf8(text, pos));
    EXPECT_EQ(decoded, (std::u32string{U'a', U'\u00E9', U'\u20AC', U'\U0001F600'}));
    std::string again;
    for (char32_t c : decoded) appendUtf8(again, c);
    EXPECT_EQ(again, text);

    for (std::string bad : {"\x80", "\xC3", "\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82"}) {
        std::size_t p = 0;
        EXPECT_THROW_MSG(decodeUtf8(bad, p), "Invalid UTF-8 sequence at byte 0");
    }
}

// gettext's reading of C formats, which every check of a catalogue or a PO file shares.
TEST(PrintfDirectives, ReadAsGettextReadsCFormats)
{
    struct Case {
        const char* text;
        const char* conversions;  // as conversionList gives them
        const char* letters;      // of the valid ones
        bool holds;               // holdsCConversion's answer
    };
    const Case cases[] = {
        {"no percent", "none", "", false},
        {"%d coins", "%d", "d", true},
        {"%% off", "none", "", false},
        {"%d%% off", "%d", "d", true},
        {"% d", "% d", "d", false},  // the space flag: a conversion, though prose-like
        {"50 % off", "% o", "o", false},
        {"%I64d bytes", "%I64d", "d", true},
        {"%I32u", "%I32u", "u", true},
        {"%Id", "%Id", "d", true},  // glibc's flag I (locale's digits)
        {"%-5s|%05.2f", "%-5s %05.2f", "sf", true},
        {"%2$s %1$d", "%2$s %1$d", "sd", true},
        {"%*d %.*s %*3$d", "%*d %.*s %*3$d", "dsd", true},
        {"%lld %hhx %zu %jd %td %Lf %qd %Zd", "%lld %hhx %zu %jd %td %Lf %qd %Zd", "dxuddfdd", true},
        {"conversions %)", "%)", "", false},
        {"ends in %", "%", "", false},
        {"%y", "%y", "", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(conversionList(c.text), c.conversions) << c.text;
        std::vector<char> letters = conversionLetters(c.text);
        EXPECT_EQ(std::string(letters.begin(), letters.end()), c.letters) << c.text;
        EXPECT_EQ(holdsCConversion(c.text), c.holds) << c.text;
    }
    // Numbers too large for a field are seen, however long.
    EXPECT_EQ(printfDirectives("%999999999999999999999999d").front().largestNumber, LONG_MAX);
    EXPECT_EQ(printfDirectives("%3$-*2$.*1$d").front().largestNumber, 3);
    EXPECT_EQ(printfDirectives("%300s").front().largestNumber, 300);
}

// Text from files is shown with its controls escaped; ordinary text, UTF-8 and backslashes stay.
TEST(ShownText, EscapesControlsAndBytesThatAreNoUtf8)
{
    const struct {
        std::string_view text, shown, lines;
    } cases[] = {
        {"/PSP_GAME/PARAM.SFO;1", "/PSP_GAME/PARAM.SFO;1", "/PSP_GAME/PARAM.SFO;1"},
        {"caf\xC3\xA9 \xE3\x81\x82 C:\\dir", "caf\xC3\xA9 \xE3\x81\x82 C:\\dir", "caf\xC3\xA9 \xE3\x81\x82 C:\\dir"},
        {"\x1b]0;owned\x07.BIN", "\\x1b]0;owned\\x07.BIN", "\\x1b]0;owned\\x07.BIN"},
        {"a\nb\tc\rd", "a\\x0ab\\x09c\\x0dd", "a\nb\\x09c\\x0dd"},
        {std::string_view("nul\0del\x7f", 8), "nul\\x00del\\x7f", "nul\\x00del\\x7f"},
        // C1 controls, as UTF-8 and as the lone byte that some terminals take for CSI.
        {"\xC2\x9B"
         "31m \x9B"
         "31m",
         "\\xc2\\x9b31m \\x9b31m", "\\xc2\\x9b31m \\x9b31m"},
        // Latin-1 and a cut sequence.
        {"\xE9t\xE3\x81", "\\xe9t\\xe3\\x81", "\\xe9t\\xe3\\x81"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shownText(c.text), c.shown) << c.text;
        EXPECT_EQ(shownLines(c.text), c.lines) << c.text;
    }
}
