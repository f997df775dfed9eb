// The operator's start and end time: what the dialogue accepts and refuses,
// and what the run reads from an accepted time.
#include "record/pass_time.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace {

struct Case {
    std::string text;
    bool accepted;
    bool calendar = false;             // as a script must give it
    bool log_digits = false;           // names the run log
    const char *month_day = nullptr;   // nullptr: the record's day names archive files
    int hour = 0;
    int minute = 0;
};

std::string shown(const std::string &s)
{
    std::string out;
    for (char c : s) {
        const auto u = static_cast<unsigned char>(c);
        out += u >= 0x20 && u < 0x7F ? std::string(1, c) : "\\" + std::to_string(u);
    }
    return out;
}

TEST(PassTime, AcceptsAsTheDialogueDoesAndReadsTheFieldsOnce)
{
    const Case cases[] = {
        {"20010827100900", true, true, true, "0827", 10, 9},
        {"20061231235959", true, true, true, "1231", 23, 59},
        // upper bounds only: month 0, 30 February pass the dialogue
        {"20060000000000", true, false, true, "0000", 0, 0},
        {"20060230120000", true, false, true, "0230", 12, 0},
        {"20061232000000", false},
        {"20061300000000", false},
        {"20060101235960", false},
        {"20060101240000", false},
        // bytes compared unsigned: a high byte is past every bound
        {"2006\x80" "1010000", false},
        {"20060101\xff" "00000", false},
        // longer than the dialogue reads
        {"200609021234560", false},
        // a short answer keeps its newline; typed separators pass the bounds
        // but never name a file; hour and minute read unchecked
        {"2006\n", true, false, false, nullptr, -528, -528},
        {"2006/../1234", true, false, false, nullptr, 12, 34},
        {"2006090212a4", true, false, false, "0902", 12, 494},
        {"20060902123", true, false, false, "0902", 12, 3 * 10 - 48},
        // the empty time: the dialogue's blank end time
        {"", true, false, false, nullptr, -528, -528},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(shown(c.text));
        const std::optional<prog::PassTime> t = prog::PassTime::parse(c.text);
        ASSERT_EQ(t.has_value(), c.accepted);
        if (!t)
            continue;
        EXPECT_EQ(t->text(), c.text);
        EXPECT_EQ(t->calendar_time(), c.calendar);
        EXPECT_EQ(t->log_name_digits(), c.log_digits);
        ASSERT_EQ(t->month_day().has_value(), c.month_day != nullptr);
        if (c.month_day != nullptr) {
            EXPECT_EQ(std::string(t->month_day()->begin(), t->month_day()->end()), c.month_day);
        }
        EXPECT_EQ(t->hour(), c.hour);
        EXPECT_EQ(t->minute(), c.minute);
    }
}

TEST(PassTime, TheEmptyTimeIsTheBlankAnswer)
{
    const prog::PassTime blank;
    const prog::PassTime parsed = prog::PassTime::parse("").value();
    EXPECT_TRUE(blank.empty());
    EXPECT_EQ(blank.text(), parsed.text());
    EXPECT_EQ(blank.hour(), parsed.hour());
    EXPECT_EQ(blank.minute(), parsed.minute());
    EXPECT_FALSE(blank.month_day());
    EXPECT_EQ(blank.log_date(), "");
    EXPECT_EQ(blank.log_hhmm(), "");
}

TEST(PassTime, RunLogNamePieces)
{
    const prog::PassTime t = prog::PassTime::parse("20060902123456").value();
    EXPECT_EQ(t.log_date(), "20060902");
    EXPECT_EQ(t.log_hhmm(), "1234");
    const prog::PassTime short_one = prog::PassTime::parse("2006090212\n").value();
    EXPECT_EQ(short_one.log_date(), "20060902");
    EXPECT_EQ(short_one.log_hhmm(), "12\n");
}

// A request's relative times resolved against a given clock: each form once
// where it is plainest and at the edges where a slip would show (the day's
// last second, a month's and a year's end, February of a leap year), and the
// texts refused.
TEST(RequestTimes, RelativeFormsResolveToTheDigitsOfTheirTime)
{
    const auto now = prog::calendar_seconds("20241231235959").value();
    const struct {
        const char *text;
        const char *start;  // nullptr: refused
    } starts[] = {
        {"now", "20241231235959"},
        {"NOW", "20241231235959"},
        {"today 11:58", "20241231115800"},
        {"today 00:00:00", "20241231000000"},
        {"Today\t23:59:59", "20241231235959"},
        {"today  07:05", "20241231070500"},
        {"20240229120000", "20240229120000"},
        {"today", nullptr},
        {"today ", nullptr},
        {"today 24:00", nullptr},
        {"today 11:60", nullptr},
        {"today 11:58:60", nullptr},
        {"today 1:58", nullptr},
        {"today 11:58:0", nullptr},
        {"today11:58", nullptr},
        {"today 11:58 ", nullptr},
        {"yesterday 11:58", nullptr},
        {"now+5", nullptr},
        {"20230229120000", nullptr},
        {"", nullptr},
    };
    for (const auto &c : starts) {
        SCOPED_TRACE(c.text);
        const auto got = prog::resolve_request_start(c.text, now);
        EXPECT_EQ(got, c.start ? std::optional<std::string>(c.start) : std::nullopt);
        EXPECT_EQ(prog::clock_relative_start(c.text), c.start != nullptr && c.text[0] != '2');
    }
    const struct {
        const char *text;
        const char *start;
        const char *end;  // nullptr: refused
    } ends[] = {
        {"+0", "20241231235959", "20241231235959"},
        {"+1", "20241231235959", "20250101000000"},
        {"+90s", "20240228235900", "20240229000030"},
        {"+12min", "20241218115800", "20241218121000"},
        {"+12MIN", "20241218115800", "20241218121000"},
        {"+2h", "20240229230000", "20240301010000"},
        {"+999999999", "20240101000000", "20550909014639"},
        {"20241218121000", "20241218115800", "20241218121000"},
        {"+1000000000", "20240101000000", nullptr},
        {"+999999999h", "20240101000000", nullptr},
        {"+1h", "99991231233000", nullptr},
        {"+", "20241218115800", nullptr},
        {"+min", "20241218115800", nullptr},
        {"+12m", "20241218115800", nullptr},
        {"+12 min", "20241218115800", nullptr},
        {"+-5", "20241218115800", nullptr},
        {"12min", "20241218115800", nullptr},
        {"-5", "20241218115800", nullptr},
        {"+0x10", "20241218115800", nullptr},
        {"+5", "2024121811580", nullptr},
    };
    for (const auto &c : ends) {
        SCOPED_TRACE(std::string(c.text) + " after " + c.start);
        const auto got = prog::resolve_request_end(c.text, c.start);
        EXPECT_EQ(got, c.end ? std::optional<std::string>(c.end) : std::nullopt);
    }
}

TEST(RequestTimes, CalendarDigitsBothWays)
{
    for (const char *t : {"00000101000000", "19700101000000", "20240229235959", "99991231235959"}) {
        const auto s = prog::calendar_seconds(t);
        ASSERT_TRUE(s) << t;
        EXPECT_EQ(prog::calendar_digits(*s), t);
    }
    for (const char *t : {"20230229000000", "2024022923595", "2024022923595x", "20241301000000"})
        EXPECT_FALSE(prog::calendar_seconds(t)) << t;
    EXPECT_FALSE(prog::calendar_digits(prog::calendar_seconds("99991231235959").value() + std::chrono::seconds{1}));
}

// A request file's reader gives "today 11:58" unquoted as two words.
TEST(RequestTimes, TodayFromTwoWords)
{
    using W = std::vector<std::string>;
    EXPECT_EQ(prog::today_from_words(W{"today", "11:58"}), "today 11:58");
    EXPECT_EQ(prog::today_from_words(W{"TODAY", "11:58:30"}), "TODAY 11:58:30");
    EXPECT_FALSE(prog::today_from_words(W{"today", "11:58", "x"}));
    EXPECT_FALSE(prog::today_from_words(W{"now", "11:58"}));
    EXPECT_FALSE(prog::today_from_words(W{"today", "noon"}));
    EXPECT_FALSE(prog::today_from_words(W{"today 11:58"}));
}

} // namespace
