// passrefill plan --losses: the station's reports taken as they are
// (passcatalog's JSON with old and new keys, passcheck's JSON of both time
// forms, the plan's own form), each turned into the ranges to ask for; files
// that cannot say what to ask for are refused with one line, status 2.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sys/stat.h>

#include "losses_file.h"
#include "pass_losses.h"
#include "plan.h"
#include "process.h"
#include "record_time.h"
#include "request_file.h"

// Ranges shown as the plan prints them, when a comparison fails.
namespace refill {
// googletest finds this printer by argument-dependent lookup, so it has to sit in the namespace of
// TimeRange; in the anonymous namespace below, failures would not use it. A range without an end
// prints as "rest".
void PrintTo(const TimeRange &r, std::ostream *os)
{
    *os << record_text(r.start) << " to " << (r.end ? record_text(*r.end) : "rest");
}
} // namespace refill

namespace {

using refill::RecordTime;
using refill::TimeRange;

// The parse result is dereferenced unchecked, so the text must be a valid record time. Day 245 of
// 2006 is 2 September, so "2006/245 12:35:10" and "2006-09-02 12:35:10" name the same second.
RecordTime T(const char *text) { return *refill::parse_record_time(text); }

// The pass of antenna 1, all bands, requested from 2006-09-02 12:00:30, with
// its archive directories (S-band files at 12:34:56 and 12:36:00, X-band
// files at 12:35:00, 12:35:10 and 12:35:20).
struct Pass {
    // Declared first because members are initialised in declaration order, and the paths below are
    // built from it.
    zt::TempDir dir;
    // The trailing slashes matter: file names are appended to these strings directly.
    refill::ArchiveDirs dirs{dir.file("sband/"), dir.file("xband/"), dir.file("dump/")};
    std::string request = dir.file("pass.request");
    // Lays the pass out on disk. The directories come first, since the archive files are written
    // into them.
    Pass()
    {
        for (const std::string &d : {dirs.sband, dirs.xband, dirs.dump})
            ::mkdir(d.c_str(), 0777);
        // Only the names count here, the contents are filler: 20060902_1235100000 stands for
        // 12:35:10.0000. The X-band names below give the expected ends of the ranges that are
        // bounded by file names, so changing one changes those expectations.
        for (const char *name : {"20060902_1234560000", "20060902_1236000000"})
            zt::write_file(dirs.sband + name, "s");
        for (const char *name : {"20060902_1235000000", "20060902_1235100000", "20060902_1235200000"})
            zt::write_file(dirs.xband + name, "x");
        // The start has seconds (12:00:30) while passcatalog's entry says 12:00:00; the two still
        // match because passes are compared to the minute.
        zt::write_file(request, "band = all\nantenna = 1\nstart = 20060902120030\nend = rest\nsband-archive = " +
                                    dirs.sband + "\nxband-archive = " + dirs.xband + "\ndump-archive = " +
                                    dirs.dump + "\n");
    }
    // Reads the request through the program's own parser, so a losses file is matched against what
    // that parser yields. The check is an EXPECT because googletest's ASSERT macros cannot be used
    // in a function that returns a value.
    refill::RequestFile pass() const
    {
        refill::RequestFile r;
        std::string err;
        EXPECT_TRUE(refill::read_request_file(request, r, err)) << err;
        return r;
    }
    // The ranges planned from a losses file with this text.
    std::vector<TimeRange> plan(const std::string &text) const
    {
        // Each call overwrites the same file, so one Pass can serve a whole table of cases.
        zt::write_file(dir.file("losses.json"), text);
        refill::LossesFile f;
        std::string err;
        EXPECT_TRUE(refill::read_losses_file(dir.file("losses.json"), pass(), f, err)) << err;
        // Holds for the texts given to this helper: each describes an incomplete pass.
        EXPECT_TRUE(f.incomplete);
        refill::PlanInput in;
        // Must stay equal to the start written into the request file by the constructor.
        in.request_start = T("2006/245 12:00:30");
        // The own form already carries its losses and cuts, so they go into the input as they are,
        // with no end to the request. The other forms pass through add_pass_losses, which also
        // gets the archive directories, needed where a loss is bounded by file names only.
        if (f.form == refill::LossesFile::Form::own)
            in = {in.request_start, std::nullopt, f.own.losses, f.own.cut};
        else
            EXPECT_TRUE(refill::add_pass_losses(f.pass, dirs, in, err)) << err;
        return refill::plan_ranges(in);
    }
    // The refusal of a losses file with this text.
    std::string refusal(const std::string &text) const
    {
        zt::write_file(dir.file("losses.json"), text);
        refill::LossesFile f;
        std::string err;
        EXPECT_FALSE(refill::read_losses_file(dir.file("losses.json"), pass(), f, err)) << text;
        return err;
    }
};

// passcatalog --json: the pass of the request among others, by antenna,
// band (code or name) and start to the minute.
std::string passcatalog(const std::string &pass_fields, const std::string &losses)
{
    // The entry of antenna 2 is a decoy with the same start and a loss at 12:50, so picking the
    // wrong pass would show up as a range there. pass_fields is spliced in between commas and must
    // not be empty; losses may be, which gives an empty array. last_record, 12:40:00, is what the
    // cut run without cut_after falls back on.
    return R"({"schema_version": 2, "catalog": "/srv/catalog.db", "passes": [], "incomplete": [
      {"antenna": 2, "band": 241, "start": "2006-09-02 12:00:00.0000", "run_end": "server close",
       "verdict": "INCOMPLETE", "losses": [{"apid": "05C4", "first_count": 1, "last_count": 1, "packets": 1,
       "first_time": "2006-09-02 12:50:00.0000", "last_time": "2006-09-02 12:50:00.0000"}]},
      {"antenna": 1, "start": "2006-09-02 12:00:00.0000", "last_record": "2006-09-02 12:40:00.0000", )" +
           pass_fields + R"(, "losses": [)" + losses + "]}]}";
}

TEST(RefillLossesFile, PasscatalogJsonOldAndNewKeys)
{
    Pass p;
    struct Case {
        const char *name;
        std::string pass, losses;
        std::vector<TimeRange> want;
    };
    // Starts round down to the second and ends round up: 12:35:12.5000 to 12:35:13.2500 becomes
    // 12:35:12 to 12:35:14. With old keys the lost packet's time is first widened by a second each
    // way, so 12:35:12.5 gives 11.5 to 13.5, hence 12:35:11 to 12:35:14. With bounds true, "after"
    // is only the start of a file, so the range runs on to the next X-band file: 12:35:10 becomes
    // 12:35:20.
    const std::vector<Case> cases{
        // Older catalogues: the lost packet's own time; the held ones around
        // it are within a second at the passes' rates.
        {"old keys, one lost packet", R"("band": 241, "run_end": "server close", "verdict": "INCOMPLETE")",
         R"({"apid": "05C4", "first_count": 10, "last_count": 10, "packets": 1,
             "first_time": "2006-09-02 12:35:12.5000", "last_time": "2006-09-02 12:35:12.5000"})",
         {{T("2006/245 12:35:11"), T("2006/245 12:35:14")}}},
        {"new keys, the held packets' times", R"("band": "all", "run_end": "server close", "verdict": "INCOMPLETE")",
         R"({"apid": "05C4", "kind": "lost", "first_count": 10, "last_count": 12, "packets": 3,
             "before": "2006-09-02 12:35:12.5000", "after": "2006-09-02 12:35:13.2500", "bounds": false})",
         {{T("2006/245 12:35:12"), T("2006/245 12:35:14")}}},
        {"new keys, file-name bounds of an X-band loss", R"("band": "all", "run_end": "server close")",
         R"({"apid": "01CA", "kind": "dropped", "first_count": 10, "last_count": 12, "packets": 3,
             "before": "2006-09-02 12:35:10.0000", "after": "2006-09-02 12:35:10.0000", "bounds": true})",
         {{T("2006/245 12:35:10"), T("2006/245 12:35:20")}}},
        {"an interrupted run: the rest from cut_after",
         R"("band": 241, "run_end": "interrupted", "verdict": "INCOMPLETE", "cut_after": "2006-09-02 12:39:00.5000")",
         "", {{T("2006/245 12:39:00"), std::nullopt}}},
        {"a cut run of an older catalogue: the rest from its last record", R"("band": "all", "run_end": "cut")", "",
         {{T("2006/245 12:40:00"), std::nullopt}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(p.plan(passcatalog(c.pass, c.losses)), c.want) << c.name;
}

// passcheck --json: its loss, dropped and cut problems, with their times in
// either form (schema_version 2 writes day of year, 3 the calendar date).
TEST(RefillLossesFile, PasscheckJsonOfBothTimeForms)
{
    Pass p;
    // Four problems give three ranges: the torn tail names no lost packets and adds none. The cut
    // has a null "after", so its range starts at 12:39:59.5000 rounded down and has no end.
    const std::string v2 = R"({"files": [], "schema_version": 2, "complete": false,
      "pass": {"first_time": "2006/245 12:34:56.0000", "last_time": "2006/245 12:40:00.0000"},
      "problems": [
        {"kind": "torn-tail", "where": "x", "what": "y", "file": "f", "offset": 10, "have": 1, "want": 2},
        {"kind": "loss", "where": "x", "what": "y", "apid": "05C4", "first_count": 10, "last_count": 12,
         "packets": 3, "time": {"before": "2006/245 12:35:10.0625", "after": "2006/245 12:35:12.1250",
         "source": "packet-list"}},
        {"kind": "dropped", "where": "x", "what": "y", "apid": "05C6", "first_count": 4, "last_count": 4,
         "packets": 1, "time": {"before": "2006/245 12:36:30.0000", "after": "2006/245 12:36:30.1250",
         "source": "packet-list"}},
        {"kind": "cut", "where": "x", "what": "y", "lost_after": 40, "reason": "connection lost",
         "time": {"before": "2006/245 12:39:59.5000", "after": null, "source": "packet-list"}}]})";
    EXPECT_EQ(p.plan(v2), (std::vector<TimeRange>{{T("2006/245 12:35:10"), T("2006/245 12:35:13")},
                                                  {T("2006/245 12:36:30"), T("2006/245 12:36:31")},
                                                  {T("2006/245 12:39:59"), std::nullopt}}));
    // Without the packet list: the file names' bounds.
    const std::string v3 = R"({"files": [], "schema_version": 3, "complete": false,
      "pass": {"first_time": "2006-09-02 12:34:56.0000", "last_time": "2006-09-02 12:40:00.0000"},
      "problems": [
        {"kind": "loss", "where": "x", "what": "y", "apid": "01CB", "first_count": 10, "last_count": 12,
         "packets": 3, "context": "inside mission-data group mid 1234",
         "time": {"before": "2006-09-02 12:35:00.0000", "after": "2006-09-02 12:35:10.0000",
         "source": "file-names"}}]})";
    // The "after" time 12:35:10 is the start of an X-band file and the packet held after the loss
    // may lie anywhere in that file, so the range ends where the next file starts, at 12:35:20.
    EXPECT_EQ(p.plan(v3), (std::vector<TimeRange>{{T("2006/245 12:35:00"), T("2006/245 12:35:20")}}));
}

TEST(RefillLossesFile, TheOwnFormAsGiven)
{
    Pass p;
    // The loss alone would give 12:35:10 to 12:35:13. The cut group, 12:35:09.5000 to
    // 12:35:14.3125, rounds outwards to 12:35:09 to 12:35:15 and covers it, so a single range is
    // left. The loss mixes both time forms on purpose: each time is parsed on its own.
    EXPECT_EQ(p.plan(R"({"losses": [{"apid": "05C4", "first_count": 10, "last_count": 12, "count": 3,
                          "before": "2006/245 12:35:10.0625", "after": "2006-09-02 12:35:12.1250"}],
                         "cut": [{"kind": "group", "apid": "01CA", "first_part": "2006/245 12:35:09.5000",
                          "last_part": "2006/245 12:35:14.3125"}]})"),
              (std::vector<TimeRange>{{T("2006/245 12:35:09"), T("2006/245 12:35:15")}}));
}

TEST(RefillLossesFile, FilesThatCannotSayWhatToAskForAreRefused)
{
    Pass p;
    struct Case {
        std::string text, says;
    };
    // Each text fails at a different point, from the JSON syntax down to single fields, and "says"
    // is a part of the message, not the whole. In the band 64 case antenna and start do match, so
    // the band alone causes the refusal; the message shows the request's "all" as code 241. A
    // missing schema_version is reported as version 0.
    const std::vector<Case> cases{
        {"not json", "not JSON"},
        {"[1, 2]", "not a JSON object"},
        {R"({"anything": 1})", "neither passcatalog's nor passcheck's JSON"},
        {R"({"schema_version": 2, "catalog": "c", "passes": []})", "without its incomplete passes"},
        {passcatalog(R"("band": 64, "run_end": "server close")", ""),
         "no incomplete pass of antenna 1, band 241 starting 2006/245 12:00"},
        {passcatalog(R"("band": 241, "run_end": "server close", "verdict": "INCOMPLETE")", ""),
         "the pass is INCOMPLETE with no lost packets and no cut to ask for again"},
        {passcatalog(R"("band": 241, "run_end": "server close")",
                     R"({"apid": "05C4", "first_count": 1, "last_count": 2, "packets": 2})"),
         "no record times for the loss of APID 05C4 counts 1-2 (2 packets)"},
        {passcatalog(R"("band": 241, "run_end": "server close")",
                     R"({"apid": "05C4", "first_count": 1, "last_count": 2, "packets": 2, "before": "12:00"})"),
         "before: not a record time"},
        {R"({"problems": [], "complete": false})", "schema_version 0 is not read"},
        {R"({"schema_version": 2, "problems": [{"kind": "torn-tail"}], "complete": false})",
         "passcheck has the pass incomplete, but names no lost packets and no cut"},
        {R"({"schema_version": 3, "problems": [{"kind": "loss", "apid": "05C4", "first_count": 1,
             "last_count": 1, "packets": 1}], "complete": false})",
         "passcheck places the loss of APID 05C4 counts 1-1 (1 packets) nowhere in time"},
        {R"({"losses": [{"apid": "XYZ"}]})", "apid: not hexadecimal: XYZ"},
        {R"({"losses": 5})", "losses must be an array"},
        {R"({"losses": [5]})", "losses must be an array of objects"},
        {R"({"losses": [{"apid": "05C4", "first_count": "ten"}]})", "type must be number"},
    };
    for (const Case &c : cases) {
        const std::string err = p.refusal(c.text);
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
        // The program promises one line on stderr, so the message itself may not contain a line
        // break.
        EXPECT_EQ(err.find('\n'), std::string::npos) << err;
    }
}

// passrefill itself: status 2 with one line, and never "Nothing to ask for
// again." for a pass the file has incomplete.
TEST(RefillLossesFile, PassrefillRefusesWithOneLineAndStatus2)
{
    Pass p;
    const std::string losses = p.dir.file("losses.json");
    const std::string out = p.dir.file("refills");
    // Captures by reference and reads the losses file afresh, so each run sees the text written
    // just before it.
    auto run = [&] {
        return zt::run(zt::bin("passrefill"), {"plan", "--request", p.request, "--losses", losses, "--out", out});
    };
    // The literals are wrapped in std::string because a braced list in a range-for needs one
    // element type, and passcatalog returns a string.
    for (const std::string &text :
         {std::string("{\"schema_version\": 2, \"problems\": [{\"kind\": \"torn-tail\"}], \"complete\": false}"),
          passcatalog(R"("band": 128, "run_end": "server close")", ""), std::string("{}")}) {
        zt::write_file(losses, text);
        const zt::Result r = run();
        EXPECT_EQ(r.status, 2) << text;
        // Empty output also proves that "Nothing to ask for again." was not printed.
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind("passrefill: " + losses + ": ", 0), 0u) << r.err;
        // Exactly one newline: the message is a single line, and it is terminated.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    // An incomplete pass whose losses all lie before the request: said.
    zt::write_file(losses, R"({"schema_version": 2, "complete": false, "problems": [{"kind": "loss",
        "apid": "05C4", "first_count": 1, "last_count": 1, "packets": 1, "time": {"before":
        "2006/245 11:00:00.0000", "after": "2006/245 11:00:01.0000", "source": "packet-list"}}]})");
    // The loss ends at 11:00:01, before the request starts at 12:00:30, so no range remains. The
    // pass is still incomplete, which is why this is status 2 and not the "nothing to ask" answer.
    zt::Result r = run();
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("none inside its request"), std::string::npos) << r.err;
    // A complete pass: nothing to ask for.
    zt::write_file(losses, R"({"schema_version": 2, "complete": true, "problems": []})");
    // Only "complete" being true, with no problems listed, leads to status 0 here.
    r = run();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Nothing to ask for again.\n");
}

} // namespace
