// SOURCE_DATE_EPOCH through the console program: two translations of the sample disc (plain,
// every medium ripped, CSO) are the same bytes, and the image's dates are that time, as a peer
// (isoinfo) reads them; without it the image carries the time of writing. A malformed value
// stops the translation with a clear message and leaves nothing. A packed patch is the same
// bytes however new its files are.
#include <chrono>
#include <ctime>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "RunCommand.h"
#include "SampleDiscTest.h"
#include "TestUtil.h"
#include "stream/Clock.h"
#include "stream/FileStream.h"

namespace quill {
namespace {

namespace fs = std::filesystem;
using Outcome = test::SplitResult;

const std::string kQuill = QUILL_EXE;
// Sat, 30 Jun 2018 21:25:50 UTC: an even second, which a DOS time of a ZIP entry holds exactly.
const std::string kEpoch = "1530393950";

// Runs quill with SOURCE_DATE_EPOCH set to `epoch`, or unset for null. Times in ZIP entries are
// local times; UTC makes them the same on every machine.
Outcome runQuill(const char* epoch, const std::string& args)
{
    std::string env = epoch ? "env TZ=UTC SOURCE_DATE_EPOCH='" + std::string(epoch) + "' "
                            : std::string("env -u SOURCE_DATE_EPOCH TZ=UTC ");
    return test::runSplit(env + "'" + kQuill + "' " + args);
}

// The volume descriptor's dates as isoinfo shows them: "Creation Date:     2018 06 30 21:25:50.00".
std::map<std::string, std::string> volumeDates(const std::string& image)
{
    Outcome info = test::runSplit("isoinfo -d -debug -i '" + image + "'");
    EXPECT_EQ(info.status, 0) << info.err;
    std::map<std::string, std::string> dates;
    static const std::regex kLine(R"((\w+) Date:\s+(.+))");
    std::istringstream in(info.out);
    std::string line;
    std::smatch m;
    while (std::getline(in, line))
        if (std::regex_match(line, m, kLine)) dates[m[1]] = m[2];
    return dates;
}

// The root folder's own record ("." of the root) as isoinfo -l lists it: "Jun 30 2018".
std::string rootDate(const std::string& image)
{
    Outcome listing = test::runSplit("isoinfo -l -i '" + image + "'");
    EXPECT_EQ(listing.status, 0) << listing.err;
    static const std::regex kDot(R"(\s(\w{3} \d\d \d{4}) \[[^\]]*\]\s+\.\s*$)");
    std::istringstream in(listing.out);
    std::string line;
    std::smatch m;
    while (std::getline(in, line))
        if (std::regex_search(line, m, kDot)) return m[1];
    return {};
}

std::vector<std::string> filesIn(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class Reproducible : public test::SampleDiscTest {
protected:
    Outcome translate(const char* epoch, const std::string& outDir, const std::string& options)
    {
        fs::create_directories(outDir);
        return runQuill(epoch,
                        "translate '" + sample() + "' --lang en --quiet --output-dir '" + outDir + "' " + options);
    }
};

TEST_F(Reproducible, TwoTranslationsAreTheSameBytes)
{
    struct Case {
        const char* options;
        std::vector<std::string> outputs;
    } cases[] = {
        {"", {"quill_trans.iso"}},
        {"--rip all", {"quill_trans.iso"}},
        {"--cso", {"quill_trans.cso", "quill_trans.iso"}},
        {"--chd --cso", {"quill_trans.chd", "quill_trans.cso", "quill_trans.iso"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string first = scratch_.file("first" + std::to_string(n));
        const std::string second = scratch_.file("second" + std::to_string(n++));
        Outcome a = translate(kEpoch.c_str(), first, c.options);
        ASSERT_EQ(a.status, 0) << a.err;
        // The clock moves on between the two: only the fixed time makes them equal.
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
        Outcome b = translate(kEpoch.c_str(), second, c.options);
        ASSERT_EQ(b.status, 0) << b.err;
        ASSERT_EQ(filesIn(first), c.outputs) << c.options;
        for (const std::string& name : c.outputs)
            EXPECT_TRUE(readWholeFile(first + "/" + name) == readWholeFile(second + "/" + name))
                << c.options << ": " << name;

        const std::map<std::string, std::string> dates = volumeDates(first + "/quill_trans.iso");
        EXPECT_EQ(dates.at("Creation"), "2018 06 30 21:25:50.00") << c.options;
        EXPECT_EQ(rootDate(first + "/quill_trans.iso"), "Jun 30 2018") << c.options;
    }
}

// Without it (unset or empty), the image carries the day it was written.
TEST_F(Reproducible, UnsetTheImageCarriesTheTimeOfWriting)
{
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::gmtime_r(&now, &tm);
    char today[16];
    std::strftime(today, sizeof today, "%Y %m %d", &tm);
    for (const char* epoch : {static_cast<const char*>(nullptr), ""}) {
        const std::string out = scratch_.file(epoch ? "empty" : "unset");
        Outcome r = translate(epoch, out, "");
        ASSERT_EQ(r.status, 0) << r.err;
        std::string created = volumeDates(out + "/quill_trans.iso").at("Creation");
        // Around midnight the day may have turned during the translation.
        if (created.rfind(today, 0) != 0) {
            std::time_t later = std::time(nullptr);
            ::gmtime_r(&later, &tm);
            std::strftime(today, sizeof today, "%Y %m %d", &tm);
        }
        EXPECT_EQ(created.substr(0, 10), today);
    }
}

TEST_F(Reproducible, MalformedValueStopsWithAClearMessage)
{
    for (const char* epoch : {"yesterday", "-1", "1e9", "253402300800", "99999999999999999999"}) {
        const std::string out = scratch_.file("bad");
        fs::create_directories(out);
        Outcome r = translate(epoch, out, "--cso");
        EXPECT_EQ(r.status, 1) << epoch;
        EXPECT_NE(r.err.find(std::string("Invalid SOURCE_DATE_EPOCH '") + epoch +
                             "': it must be a whole number of seconds since 1970-01-01 00:00 UTC, from 0 to "
                             "253402300799"),
                  std::string::npos)
            << r.err;
        EXPECT_TRUE(filesIn(out).empty()) << epoch;

        Outcome pack = runQuill(epoch, "pack '" + std::string(QUILL_SOURCE_DIR) + "/patch' '" + out + "/p.zip'");
        EXPECT_EQ(pack.status, 1) << epoch;
        EXPECT_NE(pack.err.find("Invalid SOURCE_DATE_EPOCH"), std::string::npos) << pack.err;
        EXPECT_TRUE(filesIn(out).empty()) << epoch;
    }
}

// Two copies of the patch folder, made at different times, pack into the same bytes: every
// file is newer than the fixed time, so every entry carries it.
TEST_F(Reproducible, PackedPatchesAreTheSameBytes)
{
    const fs::path source = fs::path(QUILL_SOURCE_DIR) / "patch";
    const fs::path first = scratch_.path() / "first";
    const fs::path second = scratch_.path() / "second";
    fs::copy(source, first, fs::copy_options::recursive);
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    fs::copy(source, second, fs::copy_options::recursive);
    // An old file keeps its own date.
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24 * 365 * 20);
    for (const fs::path& p : {first, second}) fs::last_write_time(p / "exe/pre.txt", old);

    for (const fs::path& p : {first, second}) {
        Outcome r = runQuill(kEpoch.c_str(), "pack '" + p.string() + "' '" + p.string() + ".zip'");
        ASSERT_EQ(r.status, 0) << r.err;
    }
    EXPECT_TRUE(readWholeFile(first.string() + ".zip") == readWholeFile(second.string() + ".zip"));

    Outcome listing = runQuill(nullptr, "zip ls '" + first.string() + ".zip'");
    ASSERT_EQ(listing.status, 0) << listing.err;
    std::istringstream in(listing.out);
    std::string line;
    int entries = 0;
    while (std::getline(in, line)) {
        if (line.find("exe/pre.txt") != std::string::npos) {
            EXPECT_EQ(line.find("2018-06-30"), std::string::npos) << line;
            continue;
        }
        if (line.find("locale/en.txt") == std::string::npos && line.find("bg.jpg") == std::string::npos) continue;
        EXPECT_NE(line.find("2018-06-30 21:25:50"), std::string::npos) << line;
        ++entries;
    }
    EXPECT_EQ(entries, 2) << listing.out;
}

}  // namespace
}  // namespace quill
