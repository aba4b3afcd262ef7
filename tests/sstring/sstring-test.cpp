#include <gtest/gtest.h>

#include "TestUtil.h"
#include "sstring/sstring.h"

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
