// The catalogue reader: line endings, stripping, sections, comments and look-ups.
#include <gtest/gtest.h>

#include "TestUtil.h"
#include "catalogue/CatalogueText.h"
#include "catalogue/Ini.h"
#include "stream/MemoryStream.h"

using namespace quill;

namespace {

// The stream is local to this function, so the returned Ini has to hold everything it read; the
// look-ups below run after the stream is gone.
Ini parse(const std::string& text)
{
    MemoryStream in(toBytes(text));
    return Ini(in);
}

using Values = std::map<std::string, std::string>;

}  // namespace

// Each case compares the whole map, so a stray extra entry fails as surely as a missing one. Keys
// are the section, a slash and the entry's name; before any header, and after an empty "[]", the
// slash is left out too. A line is a header only if it ends with ']' once stripped: "[a=b]" opens
// section "a=b", while "[s]x" has neither that ending nor an '=' and is dropped, leaving the
// following k without a section.
TEST(Ini, ParseRules)
{
    struct Case {
        const char* what;
        std::string text;
        Values values;
    } cases[] = {
        {"section and entry", "[app]\ntranslate = &Translate\n", {{"app/translate", "&Translate"}}},
        {"value keeps further '='", "[a]\nk = x = y ;z\n", {{"a/k", "x = y ;z"}}},
        {"entries before any header", "top=1\n[s]\nk=2", {{"top", "1"}, {"s/k", "2"}}},
        {"spaces inside brackets stay", "[ my sec ]\nk=v", {{" my sec /k", "v"}}},
        {"empty section", "[s]\n[]\nk=v", {{"k", "v"}}},
        {"header line is stripped", "  \t[s]  \nk=v", {{"s/k", "v"}}},
        {"comments", "# k=1\n; k=2\n  ;k=3\n[s]\n#x=y\nk=4", {{"s/k", "4"}}},
        {"malformed lines ignored", "[s\nno equals\n]\n[\n[s]x\nk=v", {{"k", "v"}}},
        {"a header-looking entry", "[a=b]\nk=v", {{"a=b/k", "v"}}},
        {"white space around key and value", "\v k \t=\f v v \r\n", {{"k", "v v"}}},
        {"CR, CR LF and LF endings", "a=1\rb=2\r\nc=3\nd=4", {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}}},
        {"empty lines between CRs", "a=1\r\r\n\rb=2", {{"a", "1"}, {"b", "2"}}},
        {"later entry replaces", "[s]\nk=1\n[s]\nk=2", {{"s/k", "2"}}},
        {"empty key and value", "[s]\n=\nk=", {{"s/", ""}, {"s/k", ""}}},
        // Windows Notepad starts a UTF-8 file with a byte order mark.
        {"byte order mark skipped", "\xEF\xBB\xBF[app]\nk=v", {{"app/k", "v"}}},
        {"byte order mark before an entry", "\xEF\xBB\xBFk=v\r\n[s]\nj=w", {{"k", "v"}, {"s/j", "w"}}},
        {"a mark later on is text", "k=v\n\xEF\xBB\xBF[app]\nj=w", {{"k", "v"}, {"j", "w"}}},
        {"UTF-8 text", "[lang]\nname = Español", {{"lang/name", "Español"}}},
        {"empty file", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(parse(c.text).values, c.values);
    }
}

TEST(Ini, LookUps)
{
    Ini ini = parse("[patch_error]\nwritting_cso = Creating CSO file\n[app]\nrip = Rip\n");
    EXPECT_EQ(ini.get("app/rip"), "Rip");
    // The key exists only under patch_error, so the section has to match: get throws, while
    // getOrKey hands the key back as the text to show.
    EXPECT_THROW_MSG(ini.get("patch/writting_cso"), "Missing catalogue key 'patch/writting_cso'");
    EXPECT_EQ(ini.getOrKey("patch/writting_cso"), "patch/writting_cso");
    EXPECT_EQ(ini.getOrKey("patch_error/writting_cso"), "Creating CSO file");

    std::vector<std::string> seen;
    EXPECT_EQ(ini.forEach([&](const std::string& k, const std::string&) {
        seen.push_back(k);
        return 0;
    }),
              0);
    // Visits follow key order, not file order: app/rip comes first although its section was read
    // second.
    EXPECT_EQ(seen, (std::vector<std::string>{"app/rip", "patch_error/writting_cso"}));
    // app/rip gives 7 and the key after it would give 0, so the non-zero result must survive to
    // the end of the call.
    EXPECT_EQ(ini.forEach([](const std::string& k, const std::string&) { return k == "app/rip" ? 7 : 0; }), 7);

    // load adds to what is there.
    MemoryStream more(toBytes("[app]\nrip = Quitar\nnew = 1"));
    // One load covers three outcomes: rip is replaced, new is added, and the patch_error entry,
    // absent from the second text, is kept.
    ini.load(more);
    EXPECT_EQ(ini.get("app/rip"), "Quitar");
    EXPECT_EQ(ini.get("app/new"), "1");
    EXPECT_EQ(ini.get("patch_error/writting_cso"), "Creating CSO file");
}

// A format is filled only when it has one placeholder and that placeholder suits the argument;
// otherwise it comes back unchanged, as "%d of %s" does for both. "%%" becomes "%" even without a
// placeholder. Widths and precisions up to 256 are accepted: "%256d" with 1234 gives 252 spaces
// and 4 digits, while "%257d" stays as written.
TEST(CatalogueText, FillsWhatFitsAndShowsTheRestAsItStands)
{
    struct Case {
        std::string format;
        std::string withNumber;  // filled with 1234
        std::string withText;    // filled with "out"
    } cases[] = {
        {"Estimated size: %d MB", "Estimated size: 1234 MB", "Estimated size: %d MB"},
        {"Output in %s", "Output in %s", "Output in out"},
        {"100%% done", "100% done", "100% done"},
        {"%8d|", "    1234|", "%8d|"},
        {"%-5s|", "%-5s|", "out  |"},
        {"%d of %s", "%d of %s", "%d of %s"},
        {"%256d", std::string(252, ' ') + "1234", "%256d"},
        {"%.256s", "%.256s", "out"},
        {"no placeholder", "no placeholder", "no placeholder"},
        // Fields too wide to be meant, which would make a text of gigabytes.
        {"%257d", "%257d", "%257d"},
        {"%999999999d", "%999999999d", "%999999999d"},
        {"%.2147483647s", "%.2147483647s", "%.2147483647s"},
        {"%0000000000000000000000000000999999999999d", "%0000000000000000000000000000999999999999d",
         "%0000000000000000000000000000999999999999d"},
        {"%1$*2$d", "%1$*2$d", "%1$*2$d"},
        {"dangling %", "dangling %", "dangling %"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(fillCatalogueText(c.format, 1234), c.withNumber);
        EXPECT_EQ(fillCatalogueText(c.format, std::string("out")), c.withText);
    }
}
