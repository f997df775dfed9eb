// The refill plan: record times read and written in the three forms, and
// the time ranges asked for again from a pass's losses and the groups and
// dumps they cut.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "plan.h"
#include "record_time.h"

namespace {

using refill::CutUnit;
using refill::Loss;
using refill::PlanInput;
using refill::RecordTime;
using refill::TimeRange;

RecordTime T(const char *text)
{
    auto t = refill::parse_record_time(text);
    EXPECT_TRUE(t) << text;
    return t.value_or(RecordTime{});
}

TEST(RefillRecordTime, ReadAndWrittenInEachForm)
{
    EXPECT_EQ(T("2006/245 12:34:56.0625"), (RecordTime{2006, 245, 12 * 3600 + 34 * 60 + 56, 625}));
    EXPECT_EQ(T("2006/245 12:34:56"), (RecordTime{2006, 245, 45296, 0}));
    EXPECT_EQ(refill::record_text(T("2008/060 00:00:01.9999")), "2008/060 00:00:01.9999");
    // Day 245 of 2006 is 2 September; day 60 is 1 March in 2006, 29 February in 2008.
    EXPECT_EQ(refill::request_text(T("2006/245 12:34:56.0625")), "20060902123456");
    EXPECT_EQ(refill::request_text(T("2006/060 00:00:00")), "20060301000000");
    EXPECT_EQ(refill::request_text(T("2008/060 00:00:00")), "20080229000000");
    EXPECT_EQ(refill::parse_request_time("20080229235959"), T("2008/060 23:59:59"));
    EXPECT_EQ(refill::parse_archive_name("20060902_1234560625"), T("2006/245 12:34:56.0625"));
    EXPECT_EQ(refill::parse_archive_name("20060902_1234560625.4711"), T("2006/245 12:34:56.0625"));
    // The catalogue's form, to the same time.
    EXPECT_EQ(T("2006-09-02 12:34:56.0625"), T("2006/245 12:34:56.0625"));
    EXPECT_EQ(T("2008-02-29 00:00:00"), T("2008/060 00:00:00"));
    for (const char *bad : {"2006/366 00:00:00", "2006/245 24:00:00", "2006-245 12:00:00", "2006/245 12:00:00.12",
                            "2006-02-29 12:00:00", "2006-09-02T12:00:00", "2006-09-02 12:00:00.12", "2006-9-02 12:00:00"})
        EXPECT_FALSE(refill::parse_record_time(bad)) << bad;
    for (const char *bad : {"20060230120000", "2006090212000", "2006090212000x", "20061302120000"})
        EXPECT_FALSE(refill::parse_request_time(bad)) << bad;
    for (const char *bad : {"20060902-1234560625", "20060902_123456062", "20060902_1234560625x"})
        EXPECT_FALSE(refill::parse_archive_name(bad)) << bad;
    // Whole seconds, across the end of a day and of a year.
    EXPECT_EQ(refill::ceil_second(T("2006/245 12:00:00.0000")), T("2006/245 12:00:00"));
    EXPECT_EQ(refill::ceil_second(T("2006/245 12:00:00.0001")), T("2006/245 12:00:01"));
    EXPECT_EQ(refill::ceil_second(T("2006/365 23:59:59.5000")), T("2007/001 00:00:00"));
    EXPECT_EQ(refill::floor_second(T("2006/245 12:00:00.9999")), T("2006/245 12:00:00"));
    EXPECT_EQ(refill::add_seconds(T("2007/001 00:00:00.5000"), -1), T("2006/365 23:59:59.5000"));
    EXPECT_EQ(refill::add_seconds(T("2008/366 23:59:59"), 2), T("2009/001 00:00:01"));
}

struct PlanCase {
    const char *name;
    PlanInput in;
    std::vector<TimeRange> want;
};

const RecordTime kStart = {2006, 245, 12 * 3600, 0};  // the pass's request: 12:00:00 on

std::vector<PlanCase> cases()
{
    const auto R = [](const char *a, std::optional<const char *> b) {
        return TimeRange{T(a), b ? std::optional(T(*b)) : std::nullopt};
    };
    const CutUnit group{CutUnit::Kind::group, 0x1CA, T("2006/245 12:35:38.5000"), std::nullopt};
    const CutUnit dump{CutUnit::Kind::dump, 0x320, T("2006/245 12:35:20.2500"), std::nullopt};
    return {
        {"CutRunAsksForTheRestFromTheOpenGroupAndDump",
         {kStart, std::nullopt, {{std::nullopt, 0, 0, 0, T("2006/245 12:35:40.0625"), std::nullopt}}, {group, dump}},
         {R("2006/245 12:35:20", std::nullopt)}},
        {"LossInsideThePassFromItsSecondToTheNextWholeSecond",
         {kStart, std::nullopt, {{0x5C4, 10, 12, 3, T("2006/245 12:35:10.0625"), T("2006/245 12:35:12.1250")}}, {}},
         {R("2006/245 12:35:10", "2006/245 12:35:13")}},
        {"AnEndOnAWholeSecondStays",
         {kStart, std::nullopt, {{0x5C4, 10, 12, 3, T("2006/245 12:35:10"), T("2006/245 12:35:12")}}, {}},
         {R("2006/245 12:35:10", "2006/245 12:35:12")}},
        {"AGroupCutByTheLossIsAskedForWhole",
         {kStart, std::nullopt,
          {{0x1CA, 100, 103, 4, T("2006/245 12:35:10.0625"), T("2006/245 12:35:11.0000")}},
          {{CutUnit::Kind::group, 0x1CA, T("2006/245 12:35:09.5000"), T("2006/245 12:35:14.3125")}}},
         {R("2006/245 12:35:09", "2006/245 12:35:15")}},
        {"AGroupOfAnotherApidIsNotCutByTheLoss",
         {kStart, std::nullopt,
          {{0x1CA, 100, 103, 4, T("2006/245 12:35:10.0625"), T("2006/245 12:35:11.0000")}},
          {{CutUnit::Kind::group, 0x1CB, T("2006/245 12:35:09.5000"), T("2006/245 12:35:10.0000")}}},
         {R("2006/245 12:35:09", "2006/245 12:35:11")}},  // asked for on its own, merged as it touches
        {"RangesThatOverlapAreMergedOthersStayApart",
         {kStart, std::nullopt,
          {{0x5C4, 1, 1, 1, T("2006/245 12:40:00.5000"), T("2006/245 12:40:03.5000")},
           {0x5C6, 1, 1, 1, T("2006/245 12:40:02.0000"), T("2006/245 12:40:06.5000")},
           {0x5C8, 1, 1, 1, T("2006/245 12:30:00.0000"), T("2006/245 12:30:01.0000")}},
          {}},
         {R("2006/245 12:30:00", "2006/245 12:30:01"), R("2006/245 12:40:00", "2006/245 12:40:07")}},
        {"TheRestOfThePassTakesInEveryLaterRange",
         {kStart, std::nullopt,
          {{0x5C4, 1, 1, 1, T("2006/245 12:50:00.0000"), T("2006/245 12:50:01.0000")},
           {std::nullopt, 0, 0, 0, T("2006/245 12:45:00.5000"), std::nullopt}},
          {}},
         {R("2006/245 12:45:00", std::nullopt)}},
        {"KeptInsideThePassRequest",
         {kStart, T("2006/245 13:00:00"),
          {{std::nullopt, 0, 0, 0, std::nullopt, T("2006/245 12:00:02.5000")},
           {std::nullopt, 0, 0, 0, T("2006/245 12:59:59.5000"), std::nullopt},
           {0x5C4, 1, 1, 1, T("2006/245 11:00:00.0000"), T("2006/245 11:00:01.0000")}},
          {}},
         {R("2006/245 12:00:00", "2006/245 12:00:03"), R("2006/245 12:59:59", "2006/245 13:00:00")}},
        // Groups of one APID whose ends are not known, each cut by a loss of
        // its own: every range takes in its own group only, not the earlier
        // ones (each of which ended where the next began).
        {"AGroupWithNoKnownEndTakesInOnlyItsOwnLoss",
         {kStart, std::nullopt,
          {{0x1CA, 1, 2, 2, T("2006/245 12:35:02.5000"), T("2006/245 12:35:03.5000")},
           {0x1CA, 9, 9, 1, T("2006/245 12:35:12.0000"), T("2006/245 12:35:12.1250")},
           {0x1CA, 20, 22, 3, T("2006/245 12:35:22.0000"), T("2006/245 12:35:23.0000")}},
          {{CutUnit::Kind::group, 0x1CA, T("2006/245 12:35:00.0000"), std::nullopt},
           {CutUnit::Kind::group, 0x1CA, T("2006/245 12:35:10.0000"), std::nullopt},
           {CutUnit::Kind::group, 0x1CA, T("2006/245 12:35:20.0000"), std::nullopt}}},
         {R("2006/245 12:35:00", "2006/245 12:35:04"), R("2006/245 12:35:10", "2006/245 12:35:13"),
          R("2006/245 12:35:20", "2006/245 12:35:23")}},
        // A group that begins inside the loss (its first part lost) is the
        // loss's even though an earlier one began before it.
        {"AGroupBeginningInsideTheLossIsItsOwn",
         {kStart, std::nullopt,
          {{0x1CA, 5, 8, 4, T("2006/245 12:35:12.0000"), T("2006/245 12:35:14.5000")}},
          {{CutUnit::Kind::group, 0x1CA, T("2006/245 12:35:10.0000"), std::nullopt},
           {CutUnit::Kind::group, 0x1CA, T("2006/245 12:35:13.0000"), T("2006/245 12:35:16.2500")}}},
         {R("2006/245 12:35:10", "2006/245 12:35:17")}},
        // One lost packet between the two held around it: both are asked
        // for, so the join can place it between them.
        {"OneLostPacketIsAskedForWithItsNeighbours",
         {kStart, std::nullopt, {{0x5C4, 7, 7, 1, T("2006/245 12:35:10.9375"), T("2006/245 12:35:11.0625")}}, {}},
         {R("2006/245 12:35:10", "2006/245 12:35:12")}},
        {"NoLossNoRange", {kStart, std::nullopt, {}, {}}, {}},
    };
}

TEST(RefillPlan, RangesFromLossesAndCutUnits)
{
    for (const PlanCase &c : cases()) {
        const auto got = refill::plan_ranges(c.in);
        ASSERT_EQ(got.size(), c.want.size()) << c.name;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(refill::record_text(got[i].start), refill::record_text(c.want[i].start)) << c.name << " " << i;
            EXPECT_EQ(got[i].end ? refill::record_text(*got[i].end) : "rest",
                      c.want[i].end ? refill::record_text(*c.want[i].end) : "rest")
                << c.name << " " << i;
        }
    }
}

} // namespace
