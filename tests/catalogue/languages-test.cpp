// The language list, the default language and the system's language number.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "TestUtil.h"
#include "catalogue/Languages.h"
#include "catalogue/SystemLanguage.h"
#include "sfs_zip/ZipTestUtil.h"
#include "stream/MemoryStream.h"

using namespace quill;
using namespace quill::test;

namespace {

// The text ends with a line break so that a caller can append further sections. For 9 it holds id
// 9 and name L9, which makes catalogues with different ids differ in their values as well.
std::string catalogue(int id)
{
    return "[lang]\nid = " + std::to_string(id) + "\nname = L" + std::to_string(id) + "\n";
}

// Builds the archive in memory by joining one local record per file, in the order given. A name
// ending in a slash with empty text, such as "locale/", stands for a folder without files.
std::shared_ptr<ZipArchive> localeArchive(const std::vector<std::pair<std::string, std::string>>& files)
{
    Bytes bytes;
    for (const auto& [name, text] : files) {
        // The data is the plain text itself, so the text's length is also the uncompressed size.
        Bytes record =
            LocalRecord{.name = name, .data = toBytes(text), .uncompressedSize = std::uint32_t(text.size())}.bytes();
        bytes.insert(bytes.end(), record.begin(), record.end());
    }
    return archiveOf(bytes);
}

}  // namespace

// The choice has three steps: the last catalogue whose id equals the system's number, else the one
// named en.txt, else index 0. With ids 7 and 9 and system 25, nothing matches and en.txt at index
// 1 is chosen; with system 7, index 0 wins although en.txt is read afterwards.
TEST(Languages, DefaultLanguage)
{
    // Children of "locale" come in name order, which is the order of the list.
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;
        int system;
        // Index into languages(), not a language id.
        int expected;
    } cases[] = {
        {"system language found", {{"locale/en.txt", catalogue(9)}, {"locale/es.txt", catalogue(10)}}, 10, 1},
        {"English system", {{"locale/en.txt", catalogue(9)}, {"locale/es.txt", catalogue(10)}}, 9, 0},
        {"no match: en.txt", {{"locale/de.txt", catalogue(7)}, {"locale/en.txt", catalogue(9)}}, 25, 1},
        {"no match, no en.txt: the first", {{"locale/de.txt", catalogue(7)}, {"locale/fr.txt", catalogue(12)}}, 25, 0},
        {"the later of two matches", {{"locale/a.txt", catalogue(10)}, {"locale/b.txt", catalogue(10)}}, 10, 1},
        {"a match beats en.txt read later", {{"locale/de.txt", catalogue(7)}, {"locale/en.txt", catalogue(9)}}, 7, 0},
        {"en.txt wins by name, not by id", {{"locale/en.txt", catalogue(10)}, {"locale/zz.txt", catalogue(12)}}, 25, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto archive = localeArchive(c.files);
        loadLanguages(*archive, c.system);
        // Loading replaces the list: entries kept from the previous case would make it longer than
        // this case's files.
        ASSERT_EQ(languages().size(), c.files.size());
        EXPECT_EQ(defaultLanguage(), c.expected);
        for (std::size_t i = 0; i < c.files.size(); ++i) {
            MemoryStream text(toBytes(c.files[i].second));
            // Comparing by index works because every case lists its files in name order already.
            EXPECT_EQ(languages()[i]->values, Ini(text).values);
        }
    }
}

// The whole of lang/id must be a number, so "9x" is refused rather than read as 9. Errors in a
// catalogue name its path, with a leading slash, so that the faulty file can be found.
TEST(Languages, Failures)
{
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;
        const char* message;
    } cases[] = {
        {"no lang/id",
         {{"locale/en.txt", "[lang]\nname = English\n"}},
         "Missing catalogue key 'lang/id' in '/locale/en.txt'"},
        {"lang/id not a number",
         {{"locale/en.txt", "[lang]\nid = nine\n"}},
         "Invalid language id 'nine' in '/locale/en.txt'"},
        {"lang/id with trailing text",
         {{"locale/en.txt", "[lang]\nid = 9x\n"}},
         "Invalid language id '9x' in '/locale/en.txt'"},
        {"lang/id empty", {{"locale/en.txt", "[lang]\nid =\n"}}, "Invalid language id '' in '/locale/en.txt'"},
        {"no catalogues", {{"locale/", ""}}, "The patch archive holds no catalogues"},
        {"no locale folder", {{"bg.jpg", "x"}}, "Can't open or create 'locale'"},
    };
    auto good = localeArchive({{"locale/en.txt", catalogue(9)}});
    // A good list has to be in place first, or the checks after each failed load would have
    // nothing to compare with.
    loadLanguages(*good, 9);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto archive = localeArchive(c.files);
        EXPECT_THROW_MSG(loadLanguages(*archive, 9), c.message);
        // A failed load leaves the list as it was.
        EXPECT_EQ(languages().size(), 1u);
        EXPECT_EQ(defaultLanguage(), 0);
    }
}

TEST(Languages, CurrentCatalogue)
{
    // The current catalogue is shared state that another test may have set. With none set,
    // currentText gives the key back instead of failing.
    setCurrentCatalogue(nullptr);
    EXPECT_EQ(currentText("patch/writting_cso"), "patch/writting_cso");
    auto archive = localeArchive({{"locale/en.txt", catalogue(9) + "[app]\nrip = Rip\n"}});
    loadLanguages(*archive, 9);
    setCurrentCatalogue(languages()[defaultLanguage()]);
    EXPECT_EQ(currentText("app/rip"), "Rip");
    EXPECT_EQ(currentCatalogue()->get("lang/id"), "9");
}

// Only the language part counts: case, region, encoding and modifier are ignored, and a hyphen
// ends it as well as an underscore. "C", "POSIX" and an empty name count as English, whereas an
// unknown language gives kNeutralLanguage.
TEST(SystemLanguage, LocaleNames)
{
    struct Case {
        const char* locale;
        int number;
    } cases[] = {
        {"en_US.UTF-8", 9},
        {"EN_gb", 9},
        {"es_ES.UTF-8", 10},
        {"es", 10},
        {"ru_RU.KOI8-R", 25},
        {"fr_CA", 12},
        {"de_DE@euro", 7},
        {"it_IT", 16},
        {"ja_JP.eucJP", 17},
        {"pt_BR", 22},
        {"zh-Hans", 4},
        {"C", 9},
        {"POSIX", 9},
        {"C.UTF-8", 9},
        {"", 9},
        {"xx_YY", kNeutralLanguage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        EXPECT_EQ(primaryLanguageOf(c.locale), c.number);
    }
}

TEST(SystemLanguage, FirstNonEmptyVariableWins)
{
    // Listed from highest to lowest priority; the values of each case below use the same order.
    const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};

    struct Case {
        // An empty string is a variable that is set but empty, and it is passed over just like an
        // unset one. "C" is not empty, so it ends the search: LC_ALL=C gives 9 even though LANG
        // asks for Spanish.
        const char* values[3];  // null: unset
        int number;
    } cases[] = {
        {{nullptr, nullptr, "es_ES.UTF-8"}, 10},
        {{"", "", "es_ES.UTF-8"}, 10},
        {{"ru_RU.UTF-8", "fr_FR", "es_ES.UTF-8"}, 25},
        {{"", "fr_FR", "es_ES.UTF-8"}, 12},
        {{"C", nullptr, "es_ES.UTF-8"}, 9},
        {{nullptr, nullptr, nullptr}, 9},
    };
    for (const Case& c : cases) {
        // All three are given in every case, so the settings of the machine running the tests
        // cannot decide a result.
        test::ScopedEnvironment all(names[0], c.values[0]), messages(names[1], c.values[1]),
            lang(names[2], c.values[2]);
        // The environment has to be read anew on each call; a remembered first answer would fail
        // the later cases.
        EXPECT_EQ(systemPrimaryLanguage(), c.number);
    }
}
