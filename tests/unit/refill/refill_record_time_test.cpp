// The station tools' record time (station/rec_time.h), which the refill's
// RecordTime is: its two texts, its one Gregorian calendar and its ticks.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "rec_time.h"
#include "record_time.h"

namespace {

// 2006-09-02 12:34:56.0625: day 13393 since 1970-01-01.
constexpr station::Ticks kSept2 = (13393LL * 86400 + 45296) * 10000 + 625;

TEST(RecordTime, BothTextsReadTheSameTimeAndWriteBack)
{
    const auto doy = station::parse_record_time("2006/245 12:34:56.0625");
    const auto cal = station::parse_record_time("2006-09-02 12:34:56.0625");
    ASSERT_TRUE(doy && cal);
    EXPECT_EQ(*doy, *cal);
    EXPECT_EQ(station::to_ticks(*doy), kSept2);
    EXPECT_EQ(station::from_ticks(kSept2), *doy);
    EXPECT_EQ(station::doy_text(*doy), "2006/245 12:34:56.0625");
    EXPECT_EQ(station::calendar_text(*doy), "2006-09-02 12:34:56.0625");
    EXPECT_EQ(refill::record_text(*doy), "2006/245 12:34:56.0625");
    // The fraction may be left out.
    EXPECT_EQ(station::parse_record_time("2006/245 12:34:56"), (station::YearDay{2006, 245, 45296, 0}));
}

TEST(RecordTime, OneGregorianCalendar)
{
    struct Case {
        const char *text;
        std::optional<std::string> calendar; // nothing: not a time
    };
    const Case cases[] = {
        {"2000/366 23:59:59.9999", "2000-12-31 23:59:59.9999"}, // every 400th year is a leap year
        {"2004/060 00:00:00.0000", "2004-02-29 00:00:00.0000"},
        {"2100/365 00:00:00.0000", "2100-12-31 00:00:00.0000"},
        {"2100/366 00:00:00.0000", std::nullopt},               // a century year that is not
        {"2100-02-29 00:00:00.0000", std::nullopt},
        {"2006/000 00:00:00.0000", std::nullopt},
        {"2006/245 24:00:00.0000", std::nullopt},
        {"2006/245 12:60:00.0000", std::nullopt},
        {"2006-13-01 00:00:00.0000", std::nullopt},
        {"2006/245 12:34:56.06", std::nullopt},
        {"2006/245T12:34:56.0625", std::nullopt},
    };
    for (const Case &c : cases) {
        const auto t = station::parse_record_time(c.text);
        ASSERT_EQ(t.has_value(), c.calendar.has_value()) << c.text;
        if (t) {
            EXPECT_EQ(station::calendar_text(*t), *c.calendar) << c.text;
            EXPECT_EQ(station::from_ticks(*station::to_ticks(*t)), *t) << c.text;
        }
    }
    EXPECT_FALSE(station::leap_year(1900));
    EXPECT_TRUE(station::leap_year(2000));
}

TEST(RecordTime, TicksBeforeTheEpochCountBack)
{
    const station::YearDay last{1969, 365, 86399, 9999};
    EXPECT_EQ(station::to_ticks(last), -1);
    EXPECT_EQ(station::from_ticks(-1), last);
}

} // namespace
