// quill languages, quill zip ls and quill zip cat, run as a user would run them.
#include <gtest/gtest.h>

#include <filesystem>

#include "CliRun.h"
#include "TestUtil.h"
#include "stream/FileStream.h"

using namespace quill;
using namespace quill::test;

namespace {

// Removes the variables that outrank LANG, so the locale of the machine running the tests cannot
// decide a case. A case's own assignments come after the removals in the same env command, which
// is how the last one can set LC_ALL again.
const std::string kNoLocale = "env -u LC_ALL -u LC_MESSAGES -u LANGUAGE";

}  // namespace

TEST(CliLanguages, DefaultFollowsTheSystemLanguage)
{
    // The star marks the default language. es_MX picks the same row as es_ES, a language without a
    // row (ru) falls back to English, and LC_ALL wins over LANG.
    struct Case {
        const char* env;
        const char* english;
        const char* spanish;
    } cases[] = {
        {"LANG=es_ES.UTF-8", "  en        9  English\n", "* es       10  Español\n"},
        {"LANG=C", "* en        9  English\n", "  es       10  Español\n"},
        {"LANG=ru_RU.UTF-8", "* en        9  English\n", "  es       10  Español\n"},
        {"LANG=C LC_ALL=es_MX.UTF-8", "  en        9  English\n", "* es       10  Español\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.env);
        CliResult r = runQuill(kNoLocale + " " + c.env, "languages");
        EXPECT_EQ(r.status, 0) << r.err;
        // The whole output is compared, so adding, renaming or reordering a language means
        // changing this test.
        EXPECT_EQ(r.out, std::string("  acro     id  name\n") + c.english + c.spanish);
        EXPECT_EQ(r.err, "");
    }
}

TEST(CliZip, BuiltInArchive)
{
    CliResult ls = runQuill("env TZ=UTC0", "zip ls");
    EXPECT_EQ(ls.status, 0) << ls.err;
    // Files deflated (where that makes them smaller), folders listed with a "/".
    EXPECT_NE(ls.out.find("locale/\n"), std::string::npos) << ls.out;
    // The leading line break ties the word to the start of a row, so a file name containing it
    // cannot match.
    EXPECT_NE(ls.out.find("\ndeflate "), std::string::npos);
    EXPECT_NE(ls.out.find(" locale/en.txt\n"), std::string::npos);
    EXPECT_NE(ls.out.find(" locale/es.txt\n"), std::string::npos);
    EXPECT_NE(ls.out.find(" bg.jpg\n"), std::string::npos);

    CliResult cat = runQuill("", "zip cat locale/es.txt");
    EXPECT_EQ(cat.status, 0) << cat.err;
    Bytes source = readWholeFile(std::string(QUILL_SOURCE_DIR) + "/patch/locale/es.txt");
    EXPECT_EQ(cat.out, std::string(source.begin(), source.end()));
}

TEST(CliZip, ArchiveGivenOnTheCommandLine)
{
    TempDir dir;
    std::filesystem::create_directories(dir.path() / "src/docs");
    // 3000 equal letters and a line break make 3001 bytes that deflate shrinks, while the three
    // bytes of b.bin gain nothing and are stored: the listing shows both methods.
    writeWholeFile(dir.file("src/docs/a.txt"), toBytes(std::string(3000, 'a') + "\n"));
    writeWholeFile(dir.file("src/b.bin"), toBytes("bee"));
    // 2018-06-30 21:25:48, which the listing shows back in the same zone.
    ASSERT_EQ(
        std::system(("cd '" + dir.file("src") + "' && TZ=UTC0 touch -d '2018-06-30 21:25:48' docs/a.txt b.bin &&" +
                     " TZ=UTC0 zip -q -r -D ../t.zip docs b.bin")
                        .c_str()),
        0);
    std::string zip = "'" + dir.file("t.zip") + "'";

    CliResult ls = runQuill("env TZ=UTC0", "zip ls " + zip);
    EXPECT_EQ(ls.status, 0) << ls.err;
    // Rows are expected sorted by name, not in the order zip was given them (docs first).
    EXPECT_EQ(ls.out,
              "stored            3 2018-06-30 21:25:48 b.bin\n"
              "folder            - -                   docs/\n"
              "deflate        3001 2018-06-30 21:25:48 docs/a.txt\n");

    CliResult cat = runQuill("", "zip cat " + zip + " docs/a.txt");
    EXPECT_EQ(cat.status, 0) << cat.err;
    EXPECT_EQ(cat.out, std::string(3000, 'a') + "\n");

    struct Failure {
        std::string args;
        int status;
        std::string err;  // exact, or a prefix when it ends with "..."
    } failures[] = {
        {"zip cat " + zip + " docs/missing.txt", 1, "quill: Can't open or create 'missing.txt'\n"},
        {"zip cat " + zip + " docs", 1, "quill: Can't open folder '/docs'\n"},
        {"zip cat " + zip + " b.bin extra", 2, "..."},
        {"zip cat", 2, "..."},
        {"zip ls '" + dir.file("none.zip") + "'", 1, "quill: ..."},
        {"zip ls '" + dir.file("src/docs/a.txt") + "'", 1, "quill: Not a ZIP archive\n"},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.args);
        CliResult r = runQuill("", f.args);
        EXPECT_EQ(r.status, f.status);
        // The dots are cut off before comparing: "quill: ..." asks for the prefix "quill: ", and
        // "..." alone leaves an empty prefix, so only the status counts.
        if (f.err.ends_with("..."))
            EXPECT_TRUE(r.err.starts_with(f.err.substr(0, f.err.size() - 3))) << r.err;
        else
            EXPECT_EQ(r.err, f.err);
    }
}
