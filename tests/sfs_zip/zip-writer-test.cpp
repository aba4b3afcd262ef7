// The ZIP writer, round-tripped through quill's reader and through unzip and 7zz.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>

#include "RunCommand.h"
#include "TestUtil.h"
#include "sfs/sfs_zip/ZipArchive.h"
#include "sfs/sfs_zip/ZipWriter.h"
#include "stream/FileStream.h"
#include "stream/MemoryStream.h"

using namespace quill;

namespace {

// A local time in milliseconds, on an even second (DOS times have two-second steps).
TimeMs localTime(int year, int month, int day, int hour, int minute, int second)
{
    // tm_year counts from 1900 and tm_mon from 0, so 17 May 2024 is stored as 124, 4 and 17.
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // A negative flag makes mktime work out whether daylight saving applies on that date; a fixed
    // 0 would move summer times by an hour in zones that have it.
    tm.tm_isdst = -1;
    return TimeMs(std::mktime(&tm)) * 1000;
}

}  // namespace

TEST(ZipWriter, RoundTripsThroughTheReaderAndPeers)
{
    Bytes text = toBytes(std::string(5000, 'a') + "the end");  // deflates well
    Bytes noise;
    // A generator with a fixed seed gives the same bytes on every run. Its unsigned arithmetic
    // wraps at 32 bits, and bits 16 to 23 are kept because the lowest bits of such a generator
    // repeat after short cycles.
    for (std::uint32_t i = 0, x = 12345; i < 3000; ++i)
        noise.push_back(std::uint8_t((x = x * 1103515245 + 12345) >> 16));
    const TimeMs when = localTime(2024, 5, 17, 13, 45, 58);

    test::TempDir dir;
    std::string zip = dir.file("out.zip");
    {
        // The inner scope destroys the writer and its stream before the archive is opened again
        // below by the reader and the command-line tools.
        FileStream out(zip, FileMode::WriteNew);
        ZipWriter writer(out);
        writer.addFolder("texts", when);
        writer.addFile("texts/en.bin", text, when);
        writer.addFile("images/xx/title.gim", noise, when);
        writer.addFolder("images/yy", when);
        writer.addFile("empty.txt", {}, when);
        writer.addFile("caf\xC3\xA9.txt", toBytes("utf-8 name"), when);
        writer.finish();
        EXPECT_THROW_MSG(writer.addFile("late", {}, when), "The ZIP archive is already finished");
    }

    ZipArchive archive(std::make_shared<FileStream>(zip, FileMode::Read));
    auto entry = [&](const std::string& path) { return std::dynamic_pointer_cast<ZipEntry>(archive.get(path)); };
    EXPECT_EQ(entry("texts/en.bin")->read_all(), text);
    EXPECT_EQ(entry("texts/en.bin")->method(), kZipDeflated);
    EXPECT_EQ(entry("images/xx/title.gim")->read_all(), noise);
    EXPECT_EQ(entry("images/xx/title.gim")->method(), kZipStored);  // deflate would not be smaller
    EXPECT_TRUE(entry("empty.txt")->read_all().empty());
    EXPECT_EQ(entry("caf\xC3\xA9.txt")->read_all(), toBytes("utf-8 name"));
    EXPECT_FALSE(entry("images/yy")->has_data());  // an empty folder stays
    EXPECT_TRUE(entry("images/yy")->children().empty());
    EXPECT_EQ(entry("texts/en.bin")->modification_time(), when);

    test::CommandResult unzip = test::runCommand("unzip -t " + zip);
    EXPECT_EQ(unzip.status, 0) << unzip.out;
    EXPECT_NE(unzip.out.find("No errors detected"), std::string::npos);
    test::CommandResult sevenZip = test::runCommand("7zz t " + zip);
    EXPECT_EQ(sevenZip.status, 0) << sevenZip.out;
    // The list is compared as a whole: entries stand in the order they were added, folder names
    // end in a slash, and images/ and images/xx/ get no entries of their own.
    test::CommandResult list = test::runCommand("unzip -Z1 " + zip);
    EXPECT_EQ(list.out, "texts/\ntexts/en.bin\nimages/xx/title.gim\nimages/yy/\nempty.txt\ncaf\xC3\xA9.txt\n");
}

TEST(ZipWriter, DosTimes)
{
    std::uint16_t date = 0, time = 0;
    msToDosTime(localTime(2024, 5, 17, 13, 45, 59), date, time);
    // The year counts from 1980 in the bits from 9 up, the month takes bits 5 to 8 and the day
    // bits 0 to 4: 2024 gives 44.
    EXPECT_EQ(date, (44 << 9) | (5 << 5) | 17);
    // Seconds are stored halved, so 59 becomes 29, which reads back as 58.
    EXPECT_EQ(time, (13 << 11) | (45 << 5) | 29);  // to the even second below
    // Before 1980 (and no time at all) the earliest DOS date.
    for (TimeMs early : {localTime(1975, 1, 1, 0, 0, 0), kInvalidTime}) {
        // Both variables still hold values from the call before, so the checks also show that each
        // is overwritten. Months and days count from 1, which makes the earliest date 33, not 0.
        msToDosTime(early, date, time);
        EXPECT_EQ(date, (0 << 9) | (1 << 5) | 1);
        EXPECT_EQ(time, 0);
    }
}
