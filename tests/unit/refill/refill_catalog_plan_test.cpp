// The refill plan from the catalogue of passes: a pass's entry (its losses
// with the record times passcheck placed them at, its cut) and the groups
// and dumps those cut into, from the pass's archive files; what the
// catalogue cannot say is said, not guessed; passrefill plan --catalog
// finds the pass by its request.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sys/stat.h>

#include "catalog.h"
#include "catalog_plan.h"
#include "plan.h"
#include "process.h"
#include "record_time.h"

// Ranges shown as the plan prints them, when a comparison fails.
namespace refill {
void PrintTo(const TimeRange &r, std::ostream *os)
{
    *os << record_text(r.start) << " to " << (r.end ? record_text(*r.end) : "rest");
}
} // namespace refill

namespace {

using refill::RecordTime;
using refill::TimeRange;

zakcat::Ticks ticks(const char *record_time)
{
    const auto t = refill::parse_record_time(record_time);
    EXPECT_TRUE(t) << record_time;
    return *zakcat::doy_to_ticks(t->year, static_cast<unsigned>(t->doy), static_cast<unsigned>(t->sec / 3600),
                                 static_cast<unsigned>(t->sec / 60 % 60), static_cast<unsigned>(t->sec % 60),
                                 static_cast<unsigned>(t->frac));
}

RecordTime T(const char *text) { return *refill::parse_record_time(text); }

// A pass of antenna 1, all bands, requested from 2006-09-02 12:00.
zakcat::PassRecord pass_record()
{
    zakcat::PassRecord r;
    r.antenna = 1;
    r.band = 241;
    r.start = ticks("2006/245 12:00:00");
    r.request_start = r.start;
    r.first_record = ticks("2006/245 12:34:56");
    r.last_record = ticks("2006/245 12:40:00");
    r.run_end = "server close";
    r.verdict = zakcat::INCOMPLETE;
    return r;
}

// Archive directories with a few X-band and dump files, named by the time
// of their first packet.
struct Archive {
    zt::TempDir dir;
    refill::ArchiveDirs dirs{dir.file("sband/"), dir.file("xband/"), dir.file("dump/")};
    Archive()
    {
        for (const std::string &d : {dirs.sband, dirs.xband, dirs.dump})
            ::mkdir(d.c_str(), 0777);
        for (const char *name : {"20060902_1235000000", "20060902_1235100000", "20060902_1235200000"})
            zt::write_file(dirs.xband + name, "x");
        zt::write_file(dirs.dump + "20060902_1235050000", "d");
        for (const char *name : {"20060902_1234560000", "20060902_1236000000"})
            zt::write_file(dirs.sband + name, "s");
    }
};

std::vector<TimeRange> plan(const zakcat::PassRecord &r, const refill::ArchiveDirs &dirs)
{
    refill::PlanInput in;
    in.request_start = T("2006/245 12:00:00");
    std::string err;
    EXPECT_TRUE(refill::catalog_plan_input(r, dirs, in, err)) << err;
    return refill::plan_ranges(in);
}

TEST(RefillCatalogPlan, LossesAreAskedForWithTheGroupOrDumpTheyCutFromItsFile)
{
    Archive a;
    struct Case {
        unsigned apid;
        const char *first, *last;
        TimeRange want;
    };
    const std::vector<Case> cases{
        // S-band: from the second of the first lost packet to the second
        // after the last.
        {0x5C4, "2006/245 12:35:12.5000", "2006/245 12:35:13.2500",
         {T("2006/245 12:35:12"), T("2006/245 12:35:14")}},
        // X-band: from the start of the file the loss began in.
        {0x1CA, "2006/245 12:35:12.5000", "2006/245 12:35:13.2500",
         {T("2006/245 12:35:10"), T("2006/245 12:35:14")}},
        // Dump: from its dump file's start.
        {0x320, "2006/245 12:35:30.0625", "2006/245 12:35:31.0000",
         {T("2006/245 12:35:05"), T("2006/245 12:35:31")}},
        // X-band before any file: the loss alone.
        {0x1CB, "2006/245 12:34:57.0000", "2006/245 12:34:58.5000",
         {T("2006/245 12:34:57"), T("2006/245 12:34:59")}},
    };
    for (const Case &c : cases) {
        auto r = pass_record();
        r.losses.push_back({c.apid, 10, 12, 3, ticks(c.first), ticks(c.last)});
        EXPECT_EQ(plan(r, a.dirs), std::vector<TimeRange>{c.want}) << std::hex << c.apid;
    }
}

// Losses placed by the archive file names (the pass checked without its
// packet list): each time is the start of the file holding the held packet,
// which is at or after it; the held packet after the loss is before the
// next file of its kind, or the pass's last record.
TEST(RefillCatalogPlan, LossesPlacedByFileNamesAreAskedForUpToTheNextFile)
{
    Archive a;
    struct Case {
        const char *name;
        unsigned apid;
        const char *before, *after;
        TimeRange want;
    };
    const std::vector<Case> cases{
        {"S-band, inside one file: to the next S-band file", 0x5C4, "2006/245 12:34:56.0000",
         "2006/245 12:34:56.0000", {T("2006/245 12:34:56"), T("2006/245 12:36:00")}},
        {"S-band, in the last file: to the last record", 0x5C4, "2006/245 12:36:00.0000", "2006/245 12:36:00.0000",
         {T("2006/245 12:36:00"), T("2006/245 12:40:00")}},
        {"X-band: the group's file, to the next X-band file", 0x1CA, "2006/245 12:35:10.0000",
         "2006/245 12:35:10.0000", {T("2006/245 12:35:10"), T("2006/245 12:35:20")}},
        {"X-band, across two files", 0x1CB, "2006/245 12:35:00.0000", "2006/245 12:35:10.0000",
         {T("2006/245 12:35:00"), T("2006/245 12:35:20")}},
    };
    for (const Case &c : cases) {
        auto r = pass_record();
        zakcat::Loss l{0x5C4, 10, 12, 3, ticks(c.before), ticks(c.after)};
        l.apid = c.apid;
        l.bounds = true;
        r.losses.push_back(l);
        EXPECT_EQ(plan(r, a.dirs), std::vector<TimeRange>{c.want}) << c.name;
    }
}

// Losses of one APID in three mission-data files, and a lost packet with
// its held neighbours: each loss is asked for with its own group only.
TEST(RefillCatalogPlan, EachLossTakesInItsOwnGroupOnly)
{
    Archive a;
    auto r = pass_record();
    r.losses.push_back({0x1CA, 1, 2, 2, ticks("2006/245 12:35:01.0000"), ticks("2006/245 12:35:02.5000")});
    r.losses.push_back({0x1CA, 9, 9, 1, ticks("2006/245 12:35:12.5000"), ticks("2006/245 12:35:12.6250")});
    r.losses.push_back({0x1CA, 20, 23, 4, ticks("2006/245 12:35:22.0000"), ticks("2006/245 12:35:23.0000")});
    r.losses.push_back({0x5C6, 40, 40, 1, ticks("2006/245 12:37:00.9375"), ticks("2006/245 12:37:01.0625")});
    // An older entry's one lost packet, at its own time: a second either
    // side takes in the held packets around it.
    r.losses.push_back({0x5C8, 7, 7, 1, ticks("2006/245 12:38:00.5000"), ticks("2006/245 12:38:00.5000")});
    EXPECT_EQ(plan(r, a.dirs), (std::vector<TimeRange>{{T("2006/245 12:35:00"), T("2006/245 12:35:03")},
                                                       {T("2006/245 12:35:10"), T("2006/245 12:35:13")},
                                                       {T("2006/245 12:35:20"), T("2006/245 12:35:23")},
                                                       {T("2006/245 12:37:00"), T("2006/245 12:37:02")},
                                                       {T("2006/245 12:37:59"), T("2006/245 12:38:02")}}));
}

// A run that ended before the pass did, however it ended, asks for the rest
// from the last packet held (cut_after; in entries made before it was kept,
// the last record); losses after it are the rest's.
TEST(RefillCatalogPlan, ARunEndedEarlyAsksForTheRestFromItsLastPacketHeld)
{
    Archive a;
    for (const char *end : {zakcat::RUN_CUT, zakcat::RUN_INTERRUPTED, zakcat::RUN_FAILED}) {
        auto r = pass_record();
        r.run_end = end;
        r.cut_after = ticks("2006/245 12:39:30.5000");
        r.losses.push_back({0x5C4, 5, 9, 5, ticks("2006/245 12:39:31.0000"), ticks("2006/245 12:39:33.0000")});
        EXPECT_EQ(plan(r, a.dirs), (std::vector<TimeRange>{{T("2006/245 12:39:30"), std::nullopt}})) << end;
        r.cut_after.reset();
        EXPECT_EQ(plan(r, a.dirs), (std::vector<TimeRange>{{T("2006/245 12:39:31"), T("2006/245 12:39:33")},
                                                           {T("2006/245 12:40:00"), std::nullopt}}))
            << end;
    }
}

TEST(RefillCatalogPlan, ARunThatHeldNothingAsksForTheWholeRequest)
{
    Archive a;
    auto r = pass_record();
    r.run_end = zakcat::RUN_FAILED;   // the open failed: no record, no file
    r.first_record.reset();
    r.last_record.reset();
    EXPECT_EQ(plan(r, a.dirs), (std::vector<TimeRange>{{T("2006/245 12:00:00"), std::nullopt}}));
}

TEST(RefillCatalogPlan, WhatTheCatalogueCannotSayIsSaidNotGuessed)
{
    Archive a;
    struct Case {
        zakcat::PassRecord rec;
        std::string says;
    };
    std::vector<Case> cases;
    cases.push_back({pass_record(), "no record times for the loss of APID 05C4 counts 10-12 (3 packets): the pass "
                                    "was recorded by an older passcheck; check it again with passcheck --catalog"});
    cases.back().rec.losses.push_back({0x5C4, 10, 12, 3, std::nullopt, std::nullopt});
    cases.push_back({pass_record(), "ended before the pass (interrupted), but no time of its last record"});
    cases.back().rec.run_end = zakcat::RUN_INTERRUPTED;
    cases.back().rec.last_record.reset();
    cases.push_back({pass_record(), "INCOMPLETE with no lost packets and no cut"});
    for (const Case &c : cases) {
        refill::PlanInput in;
        std::string err;
        EXPECT_FALSE(refill::catalog_plan_input(c.rec, a.dirs, in, err));
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
    }
    // A complete pass: nothing to ask for, and nothing wrong.
    auto complete = pass_record();
    complete.verdict = zakcat::COMPLETE;
    EXPECT_TRUE(plan(complete, a.dirs).empty());
}

TEST(RefillCatalogPlan, PassrefillFindsThePassOfItsRequestInTheCatalogue)
{
    Archive a;
    const std::string db = a.dir.file("catalog.db");
    const std::string request = a.dir.file("pass.request");
    const std::string out = a.dir.file("refills");
    auto run_plan = [&](const std::string &catalog) {
        return zt::run(zt::bin("passrefill"), {"plan", "--request", request, "--catalog", catalog, "--out", out});
    };
    // No catalogue: said, and none made.
    zt::write_file(request, "band = all\nantenna = 1\nstart = 20060902120030\nend = rest\nsband-archive = " +
                                a.dirs.sband + "\nxband-archive = " + a.dirs.xband + "\ndump-archive = " +
                                a.dirs.dump + "\n");
    zt::Result r = run_plan(db);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "passrefill: catalogue " + db + ": no such file\n");
    struct stat st {};
    EXPECT_NE(::stat(db.c_str(), &st), 0);

    {
        auto cat = zakcat::Catalog::open(db);
        auto rec = pass_record();
        rec.losses.push_back({0x5C4, 10, 12, 3, ticks("2006/245 12:35:12.5000"), ticks("2006/245 12:35:13.2500")});
        cat.record(rec);
    }
    // The request's start to the second; the catalogue's to the minute (the
    // run log's name).
    r = run_plan(db);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Refill 1: 20060902123512 to 20060902123514: " + out + "/refill-20060902123512/request\n");

    // Another antenna: no such pass.
    zt::write_file(request, "band = all\nantenna = 2\nstart = 20060902120000\nend = rest\n");
    r = run_plan(db);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "passrefill: " + db + " has no pass of antenna 2, band 241 starting 2006-09-02 12:00 "
                     "(record it with passcheck --catalog)\n");
}

} // namespace
