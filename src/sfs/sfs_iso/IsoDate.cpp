#include "IsoDate.h"

#include <ctime>

#include <fmt/format.h>

#include "platform/Platform.h"

namespace quill {

namespace {

// Splits a time into UTC calendar fields. Times before 1970 round down to the whole second,
// so that the fields never go negative within a second.
std::tm toUtc(TimeMs time)
{
    std::int64_t seconds = time / 1000;
    if (time % 1000 < 0) --seconds;
    std::tm tm{};
    platform::utcTime(seconds, tm);
    return tm;
}

}  // namespace

RecordDate encodeRecordDate(TimeMs time)
{
    std::tm tm = toUtc(time);
    // The year is one byte counted from 1900; a time outside 1900-2155 is clamped rather
    // than wrapped into a different century.
    int years = tm.tm_year < 0 ? 0 : tm.tm_year > 255 ? 255 : tm.tm_year;
    return {std::uint8_t(years),
            std::uint8_t(tm.tm_mon + 1),
            std::uint8_t(tm.tm_mday),
            std::uint8_t(tm.tm_hour),
            std::uint8_t(tm.tm_min),
            std::uint8_t(tm.tm_sec),
            0};
}

TimeMs decodeRecordDate(const RecordDate& d)
{
    std::tm tm{};
    tm.tm_year = d[0];
    tm.tm_mon = d[1] > 0 ? d[1] - 1 : 0;
    tm.tm_mday = d[2] > 0 ? d[2] : 1;
    tm.tm_hour = d[3];
    tm.tm_min = d[4];
    tm.tm_sec = d[5];
    std::int64_t seconds = platform::secondsOfUtc(tm);
    // The offset is a signed count of quarter hours east of Greenwich.
    seconds -= std::int64_t(std::int8_t(d[6])) * 15 * 60;
    return seconds * 1000;
}

VolumeDate encodeVolumeDate(TimeMs time)
{
    std::tm tm = toUtc(time);
    int year = tm.tm_year + 1900;
    if (year < 0) year = 0;
    if (year > 9999) year = 9999;
    std::string digits = fmt::format("{:04}{:02}{:02}{:02}{:02}{:02}00", year, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                                     tm.tm_min, tm.tm_sec);
    VolumeDate out{};
    for (std::size_t i = 0; i < 16; ++i) out[i] = std::uint8_t(digits[i]);
    out[16] = 0;
    return out;
}

VolumeDate unsetVolumeDate()
{
    VolumeDate out{};
    for (std::size_t i = 0; i < 16; ++i) out[i] = '0';
    out[16] = 0;
    return out;
}

}  // namespace quill
