// SOURCE_DATE_EPOCH: which values fix the time of writing, which are refused and with what
// message, and that a time copied from a file is never later than it.
#include <gtest/gtest.h>

#include "TestUtil.h"
#include "stream/Clock.h"

namespace quill {
namespace {

// Sets SOURCE_DATE_EPOCH (or unsets it, for null) while it lives.
class ScopedEpoch : public test::ScopedEnvironment {
public:
    explicit ScopedEpoch(const char* value) : ScopedEnvironment("SOURCE_DATE_EPOCH", value) {}
};

TEST(SourceDateEpoch, ValidValues)
{
    const std::pair<const char*, TimeMs> cases[] = {
        {"0", 0},
        {"1530393949", 1530393949000},
        {"000000000042", 42000},  // leading zeros are still a decimal number
        {"253402300799", 253402300799000},
    };
    for (const auto& [text, time] : cases) EXPECT_EQ(parseSourceDateEpoch(text), time) << text;
    // Empty is no value, as an unset variable.
    EXPECT_EQ(parseSourceDateEpoch(""), std::nullopt);
}

TEST(SourceDateEpoch, MalformedValuesAreRefused)
{
    for (const char* text : {"-1", "+5", " 5", "5 ", "1e9", "1.5", "abc", "0x10", "253402300800", "999999999999",
                             "99999999999999999999999", "1530393949\n"}) {
        EXPECT_THROW_MSG(parseSourceDateEpoch(text),
                         std::string("Invalid SOURCE_DATE_EPOCH '") + text +
                             "': it must be a whole number of seconds since 1970-01-01 00:00 UTC, from 0 to "
                             "253402300799");
    }
}

TEST(SourceDateEpoch, FixesTheTimeOfWriting)
{
    {
        ScopedEpoch epoch("1530393949");
        EXPECT_EQ(sourceDateEpoch(), 1530393949000);
        EXPECT_EQ(timeOfWriting(), 1530393949000);
        // Later times come down to it; earlier ones and itself stay; no date becomes it.
        EXPECT_EQ(clampedToSourceDate(1700000000000), 1530393949000);
        EXPECT_EQ(clampedToSourceDate(1530393949000), 1530393949000);
        EXPECT_EQ(clampedToSourceDate(1000), 1000);
        EXPECT_EQ(clampedToSourceDate(kInvalidTime), 1530393949000);
    }
    for (const char* unset : {static_cast<const char*>(nullptr), ""}) {
        ScopedEpoch epoch(unset);
        EXPECT_EQ(sourceDateEpoch(), std::nullopt);
        TimeMs before = currentTimeMs();
        TimeMs written = timeOfWriting();
        EXPECT_GE(written, before);
        EXPECT_LE(written, currentTimeMs());
        EXPECT_EQ(clampedToSourceDate(1700000000000), 1700000000000);
        EXPECT_EQ(clampedToSourceDate(kInvalidTime), kInvalidTime);
    }
    ScopedEpoch epoch("yesterday");
    EXPECT_THROW(timeOfWriting(), Error);
    EXPECT_THROW(clampedToSourceDate(0), Error);
}

}  // namespace
}  // namespace quill
