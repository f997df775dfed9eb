// The operator's start and end time: what the dialogue accepts and refuses,
// and what the run reads from an accepted time.
#include "pass_time.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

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

} // namespace
