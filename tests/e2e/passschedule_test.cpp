// passschedule: a day's schedule of passes on two antennas into requests,
// environments, timers and directories, read back by the programs
// themselves (merge --request F --dry-run) and by systemd (systemd-analyze
// verify, where it is installed); refused lines and overlaps writing
// nothing; files that are there left alone or, when they differ, never
// overwritten; --dry-run; --enable through a stand-in systemctl.
#include "process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include <sys/stat.h>
#include <unistd.h>

#include "zak_programs.h"

namespace {

namespace fs = std::filesystem;

// A station in a scratch folder: the requests' folder, the state, the
// units' folder, a server definition file and the template of requests.
struct Station {
    zt::TempDir dir;
    std::string passes = dir.file("passes"), state = dir.file("state"), units = dir.file("units");

    Station()
    {
        for (const auto &d : {passes, state, units})
            fs::create_directory(d);
        zt::write_file(dir.file("tlmpath.def"), "2 1 010203040506 0a0b0c0d0e0f 127.0.0.1\n");
        zt::write_file(dir.file("template.conf"),
                       "# every pass\nservice = 2\nvcid1 = 5\nvcid-mask1 = 0x3F\ntlmpath = " +
                           dir.file("tlmpath.def") + "\n");
    }
    zt::Result run(const std::string &schedule, std::vector<std::string> more = {},
                   std::map<std::string, std::string> env = {}) const
    {
        zt::write_file(dir.file("schedule"), schedule);
        std::vector<std::string> args{"--schedule", dir.file("schedule"), "--passes", passes, "--state", state,
                                      "--units", units, "--template", dir.file("template.conf")};
        args.insert(args.end(), more.begin(), more.end());
        zt::Options o;
        o.env = std::move(env);
        o.unset_env = {"ZAKN_STATE", "ZAKN_PASSES"};
        return zt::run(zt::bin("passschedule"), args, o);
    }
    // Every file and folder under the three, relative.
    std::vector<std::string> written() const
    {
        std::vector<std::string> all;
        for (const auto &top : {passes, state, units})
            for (const auto &e : fs::recursive_directory_iterator(top))
                all.push_back(fs::relative(e.path(), dir.path()).string());
        std::sort(all.begin(), all.end());
        return all;
    }
};

// A day's passes as a prediction tool might export them: both antennas,
// every time form, commas or blanks, comments, programs named or not.
const std::string kDay =
    "# antenna band start end [program]\n"
    "1 S 2099-12-18 11:58:00 2099-12-18 12:10:00\n"
    "\n"
    "1,X,2099-12-18T13:30:00Z,2099-12-18T13:42:30Z,real   # afternoon\n"
    "  2\tall 20991218115000 20991218120500 passfold\n"
    "2 s 2099-12-18 23:55:00 2099-12-19 00:07:00 merge\n"
    "1 S 2099-12-18 12:10:00 2099-12-18 12:20:00\n";

const std::vector<std::string> kNames{"20991218-1158-a1-S", "20991218-1330-a1-X", "20991218-1150-a2-all",
                                      "20991218-2355-a2-S", "20991218-1210-a1-S"};

const std::string kLines =
    "20991218-1158-a1-S: antenna 1, S-band, 11:58:00 to 12:10:00, timer at 11:56:00 UTC\n"
    "20991218-1330-a1-X: antenna 1, X-band, 13:30:00 to 13:42:30, timer at 13:28:00 UTC\n"
    "20991218-1150-a2-all: antenna 2, all bands, 11:50:00 to 12:05:00, timer at 11:48:00 UTC\n"
    "20991218-2355-a2-S: antenna 2, S-band, 23:55:00 to 00:07:00, timer at 23:53:00 UTC\n"
    "20991218-1210-a1-S: antenna 1, S-band, 12:10:00 to 12:20:00, timer at 12:08:00 UTC\n";

TEST(PassSchedule, DayOfPassesOnTwoAntennas)
{
    Station s;
    const zt::Result r = s.run(kDay);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, kLines + "passschedule: 5 passes, 5 new, 0 already scheduled as written\n");

    // The requests as the programs read them: the pass's times and band,
    // the template's service and selector, its own four directories.
    const struct {
        const char *start, *end, *band;
    } want[] = {{"20991218115800", "20991218121000", "S"},
                {"20991218133000", "20991218134230", "X"},
                {"20991218115000", "20991218120500", "all"},
                {"20991218235500", "20991219000700", "S"},
                {"20991218121000", "20991218122000", "S"}};
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        SCOPED_TRACE(kNames[i]);
        const std::string dir = s.state + "/passes/" + kNames[i] + "/";
        for (const char *sub : {"sband", "xband", "dump", "log"})
            EXPECT_TRUE(fs::is_directory(dir + sub)) << sub;
        const std::string request = s.passes + "/" + kNames[i] + ".conf";
        const zt::Result d = zt::run(zt::bin("merge"), {"--request", request, "--dry-run"});
        ASSERT_EQ(d.status, 0) << d.err;
        const auto lines = zt::split_lines(d.out);
        ASSERT_GE(lines.size(), 7u) << d.out;
        const std::string band = std::string(want[i].band) == "all" ? "band 241" : want[i].band[0] == 'S' ? "band 64"
                                                                                                        : "band 128";
        EXPECT_NE(lines[0].find(band), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find("cpntype 2, vc [63,5], pc [0,0,0,0]"), std::string::npos) << lines[0];
        EXPECT_EQ(lines[1], std::string("Start ") + want[i].start + ", end " + want[i].end);
        const std::string band_name = std::string(want[i].band) == "all" ? "all" : std::string(1, want[i].band[0]);
        EXPECT_EQ(lines[2], "TLMPATH = " + s.dir.file("tlmpath.def") + ": line 1 for antenna " +
                                kNames[i].substr(15, 1) + " band " + band_name);
        EXPECT_EQ(lines[3], "Run log: " + dir + "log/" + std::string(want[i].start).substr(0, 8) + "_" +
                                std::string(want[i].start).substr(8, 4) + ".log (appended)");
        EXPECT_EQ(lines[4], "S-band archive files: " + dir + "sband/YYYYMMDD_hhmmssffff");
    }
    // A program only where the line names one.
    EXPECT_EQ(zt::read_file(s.passes + "/20991218-1330-a1-X.env"), "ZAKN_PROGRAM=real\n");
    EXPECT_EQ(zt::read_file(s.passes + "/20991218-1150-a2-all.env"), "ZAKN_PROGRAM=passfold\n");
    EXPECT_EQ(zt::read_file(s.passes + "/20991218-2355-a2-S.env"), "ZAKN_PROGRAM=merge\n");
    EXPECT_FALSE(fs::exists(s.passes + "/20991218-1158-a1-S.env"));
    // The timers fire the lead before the start, in UTC, the day before
    // for a pass just after midnight too.
    const std::string timer = zt::read_file(s.units + "/zakn-pass@20991218-1158-a1-S.timer");
    for (const char *line : {"\nOnCalendar=2099-12-18 11:56:00 UTC\n", "\nAccuracySec=1s\n", "\nPersistent=false\n",
                             "\n[Install]\nWantedBy=timers.target\n"})
        EXPECT_NE(timer.find(line), std::string::npos) << line << " in\n" << timer;
    EXPECT_EQ(zt::list_dir(s.units).size(), kNames.size());
    // The request's keys in order: the template's, then the pass's.
    const std::string request = zt::read_file(s.passes + "/20991218-1158-a1-S.conf");
    EXPECT_EQ(request.substr(request.find('\n') + 1),
              "service = 2\nvcid1 = 5\nvcid-mask1 = 0x3F\ntlmpath = " + s.dir.file("tlmpath.def") +
                  "\nband = S\nantenna = 1\nstart = 20991218115800\nend = 20991218121000\n"
                  "sband-archive = " + s.state + "/passes/20991218-1158-a1-S/sband/\n"
                  "xband-archive = " + s.state + "/passes/20991218-1158-a1-S/xband/\n"
                  "dump-archive = " + s.state + "/passes/20991218-1158-a1-S/dump/\n"
                  "zakn-log = " + s.state + "/passes/20991218-1158-a1-S/log/\n");
}

// The timers and the service they start, as systemd reads them.
TEST(PassSchedule, TimersPassSystemdVerify)
{
    if (std::system("command -v systemd-analyze >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "systemd-analyze is not installed (scripts/deps.sh test installs systemd): the timers are "
                        "not verified";
    Station s;
    ASSERT_EQ(s.run(kDay).status, 0);
    // The service template as installed, naming the zakn-pass the build made.
    std::string unit = zt::read_file(std::string(ZAK_BUILD_DIR) + "/packaging/zakn-pass@.service.in");
    unit = std::regex_replace(unit, std::regex("@ZAKN_LIBEXEC_DIR@"), std::string(ZAK_BUILD_DIR) + "/packaging");
    zt::write_file(s.units + "/zakn-pass@.service", unit);
    std::vector<std::string> args{"verify", "--man=no"};
    for (const auto &n : kNames)
        args.push_back(s.units + "/zakn-pass@" + n + ".timer");
    zt::Options o;
    o.cwd = s.units;
    const zt::Result r = zt::run("/usr/bin/env", [&] {
        std::vector<std::string> a{"systemd-analyze"};
        a.insert(a.end(), args.begin(), args.end());
        return a;
    }(), o);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out + r.err, "");
}

struct Refused {
    const char *name;
    std::string schedule;
    std::string err;  // every line, after "passschedule: "
};

void PrintTo(const Refused &c, std::ostream *os)
{
    *os << c.name;
}

class PassScheduleRefused : public testing::TestWithParam<Refused> {};

// One line per bad line (file and line), status 2, nothing written at all
// (not even the good lines' passes).
TEST_P(PassScheduleRefused, EveryBadLineAndNothingWritten)
{
    const Refused &c = GetParam();
    Station s;
    const zt::Result r = s.run(c.schedule);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    std::string want;
    for (const auto &line : zt::split_lines(c.err))
        want += "passschedule: " + s.dir.file("schedule") + ":" + line + "\n";
    EXPECT_EQ(r.err, want);
    EXPECT_EQ(s.written(), std::vector<std::string>{});
}

const std::string kGood = "1 S 2099-12-18 11:58:00 2099-12-18 12:10:00\n";
// "merge, merge_brief, ..., real": the telemetry programs, which zakn-pass runs.
std::string programs_text()
{
    std::string text;
    for (const station::TelemetryProgram &p : station::telemetry_programs)
        text.append(text.empty() ? "" : ", ").append(p.name);
    return text;
}
const std::string kPrograms = programs_text();
const std::string kTimes =
    "expected a date and time (UTC): YYYY-MM-DD hh:mm:ss, YYYY-MM-DDThh:mm:ssZ or YYYYMMDDhhmmss";

INSTANTIATE_TEST_SUITE_P(
    Lines, PassScheduleRefused,
    testing::Values(
        Refused{"AntennaRange", kGood + "256 S 20991218130000 20991218131000\n",
                "2: antenna 256: expected an antenna number, 0 to 255"},
        Refused{"AntennaWord", "a1 S 20991218130000 20991218131000\n" + kGood,
                "1: antenna a1: expected an antenna number, 0 to 255"},
        Refused{"Band", "1 L 20991218130000 20991218131000\n", "1: band L: expected S, X or all"},
        Refused{"TooFewFields", "1 S 20991218130000\n", "1: expected antenna band start end [program]"},
        Refused{"StartNoDate", "1 S 2099-02-29 13:00:00 2099-03-01 13:10:00\n",
                "1: start 2099-02-29 13:00:00: " + kTimes},
        Refused{"StartLocalTime", "1 S 2099-12-18T13:00:00+01:00 2099-12-18T13:10:00Z\n",
                "1: start 2099-12-18T13:00:00+01:00: " + kTimes},
        Refused{"EndHour24", "1 S 2099-12-18 13:00:00 2099-12-18 24:00:00\n", "1: end 2099-12-18 24:00:00: " + kTimes},
        Refused{"EndMissingTime", "1 S 2099-12-18 13:00:00 2099-12-18\n", "1: end 2099-12-18: " + kTimes},
        Refused{"EndNotAfterStart", "1 S 20991218130000 20991218130000\n",
                "1: end 2099-12-18 13:00:00: expected a time after the start, 2099-12-18 13:00:00"},
        Refused{"Program", "1 S 20991218130000 20991218131000 rm\n",
                "1: program rm: expected one of " + kPrograms},
        Refused{"ProgramAsPath", "1 S 20991218130000 20991218131000 ../bin/merge\n",
                "1: program ../bin/merge: expected one of " + kPrograms},
        Refused{"ExtraField", "1 S 20991218130000 20991218131000 merge now\n",
                "1: unexpected now after the program: expected antenna band start end [program]"},
        // Every bad line, each once, in the file's order.
        Refused{"SeveralLines", "1 Q 20991218130000 20991218131000\n" + kGood + "x\n# fine\n1 S 1 2\n",
                "1: band Q: expected S, X or all\n3: expected antenna band start end [program]\n5: start 1: " + kTimes},
        // An antenna serves one pass at a time, whatever the bands; passes
        // that touch do not overlap; the other antenna is free.
        Refused{"OverlapOnAnAntenna",
                kGood + "1 X 2099-12-18 12:09:59 2099-12-18 12:30:00\n2 S 2099-12-18 12:00:00 2099-12-18 12:10:00\n",
                "2: antenna 1 is busy from 11:58:00 to 12:10:00 with the pass of line 1 (20991218-1158-a1-S): an "
                "antenna serves one pass at a time"},
        Refused{"OverlapInside", "1 all 20991218110000 20991218130000\n" + kGood,
                "2: antenna 1 is busy from 11:00:00 to 13:00:00 with the pass of line 1 (20991218-1100-a1-all): an "
                "antenna serves one pass at a time"},
        Refused{"OverlapWithTheLongestBefore",
                "1 S 20991218100000 20991218130000\n1 S 20991218110000 20991218111000\n"
                "1 S 20991218120000 20991218121000\n",
                "2: antenna 1 is busy from 10:00:00 to 13:00:00 with the pass of line 1 (20991218-1000-a1-S): an "
                "antenna serves one pass at a time\n"
                "3: antenna 1 is busy from 10:00:00 to 13:00:00 with the pass of line 1 (20991218-1000-a1-S): an "
                "antenna serves one pass at a time"},
        Refused{"SameName", "1 S 20991218115800 20991218115820\n1 S 20991218115830 20991218115900\n",
                "2: pass 20991218-1158-a1-S: the name of the pass of line 1: expected passes a minute apart"},
        Refused{"ControlCharacters", "1 \x1b[2J 20991218130000 20991218131000\n",
                "1: band \\x1B[2J: expected S, X or all"}),
    [](const testing::TestParamInfo<Refused> &i) { return std::string(i.param.name); });

// Run again: what is there with the same text is left alone. A file that
// differs (edited by hand) is never overwritten, and then nothing of the
// schedule is written, a new pass neither.
TEST(PassSchedule, ThereAlreadyLeftAloneDifferentNeverOverwritten)
{
    Station s;
    ASSERT_EQ(s.run(kDay).status, 0);
    const std::vector<std::string> first = s.written();
    const zt::Result again = s.run(kDay);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, kLines + "passschedule: 5 passes, 0 new, 5 already scheduled as written\n");
    EXPECT_EQ(s.written(), first);

    const std::string edited = s.passes + "/20991218-1330-a1-X.conf";
    zt::write_file(edited, zt::read_file(edited) + "apid2 = 5\n");
    const std::string more = kDay + "2 X 20991219100000 20991219101000\n";
    const zt::Result refused = s.run(more);
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, "passschedule: " + edited + " is there and differs from the pass of " +
                               s.dir.file("schedule") + ":4: not overwritten (remove it to schedule the pass anew)\n");
    EXPECT_EQ(s.written(), first);
    EXPECT_NE(zt::read_file(edited).find("apid2 = 5\n"), std::string::npos);

    // A timer with another lead differs too.
    fs::remove(edited);
    const zt::Result lead = s.run(kDay, {"--lead", "300"});
    EXPECT_EQ(lead.status, 2);
    EXPECT_EQ(zt::split_lines(lead.err).size(), kNames.size());
    EXPECT_FALSE(fs::exists(edited));
}

// A dry run says what it would write and writes nothing, folders neither.
TEST(PassSchedule, DryRunWritesNothing)
{
    Station s;
    const zt::Result r = s.run(kDay, {"--dry-run"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(s.written(), std::vector<std::string>{});
    const std::string first = "20991218-1158-a1-S: antenna 1, S-band, 11:58:00 to 12:10:00, timer at 11:56:00 UTC\n"
                              "  would write " + s.passes + "/20991218-1158-a1-S.conf:\n    # 20991218-1158-a1-S: ";
    EXPECT_TRUE(r.out.starts_with(first)) << r.out;
    EXPECT_NE(r.out.find("  would write " + s.passes + "/20991218-1330-a1-X.env:\n    ZAKN_PROGRAM=real\n"),
              std::string::npos);
    EXPECT_NE(r.out.find("\n    OnCalendar=2099-12-18 23:53:00 UTC\n"), std::string::npos);
    EXPECT_TRUE(r.out.ends_with("passschedule: 5 passes, 5 new, 0 already scheduled as written (dry run: nothing "
                                "written)\n"));
}

// --enable runs systemctl without a shell: daemon-reload, then enable --now
// on every timer of the schedule. Without it systemctl is never run.
TEST(PassSchedule, EnableRunsSystemctl)
{
    Station s;
    zt::TempDir bin;
    const std::string calls = bin.file("calls");
    zt::write_file(bin.file("systemctl"), "#!/bin/sh\necho \"$*\" >>'" + calls + "'\n");
    ::chmod(bin.file("systemctl").c_str(), 0755);
    const std::map<std::string, std::string> env{{"PATH", bin.path() + ":/usr/bin:/bin"}};
    ASSERT_EQ(s.run(kDay, {}, env).status, 0);
    EXPECT_FALSE(fs::exists(calls));
    const zt::Result r = s.run(kDay, {"--enable"}, env);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string timers;
    for (const auto &n : kNames)
        timers += " zakn-pass@" + n + ".timer";
    EXPECT_EQ(zt::read_file(calls), "daemon-reload\nenable --now" + timers + "\n");

    zt::write_file(bin.file("systemctl"), "#!/bin/sh\nexit 1\n");
    const zt::Result failed = s.run(kDay, {"--enable"}, env);
    EXPECT_EQ(failed.status, 2);
    EXPECT_EQ(failed.err, "passschedule: systemctl daemon-reload failed: status 1\n");
}

// The programs a line may name are the ones zakn-pass runs.
TEST(PassSchedule, ProgramsAreThoseZaknPassRuns)
{
    const std::string script = zt::read_file(std::string(ZAK_BUILD_DIR) + "/packaging/zakn-pass");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(script, m, std::regex("\n    (merge \\| [a-z_| ]*)\\) ;;\n")));
    std::string listed = std::regex_replace(m[1].str(), std::regex(" \\| "), ", ");
    Station s;
    const zt::Result r = s.run("1 S 20991218130000 20991218131000 nope\n");
    EXPECT_EQ(r.err, "passschedule: " + s.dir.file("schedule") + ":1: program nope: expected one of " + listed + "\n");
}

// The template gives the keys every pass shares; one that is a pass's own is
// refused, as is a template that is not there.
TEST(PassSchedule, TemplateRefusals)
{
    Station s;
    zt::write_file(s.dir.file("template.conf"), "service = 1\nsband-archive = /srv/sband/\n");
    const zt::Result own = s.run(kGood);
    EXPECT_EQ(own.status, 2);
    EXPECT_EQ(own.err, "passschedule: template " + s.dir.file("template.conf") +
                           ": key sband-archive is each pass's own (passschedule writes it from the schedule)\n");
    fs::remove(s.dir.file("template.conf"));
    const zt::Result missing = s.run(kGood);
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.err, "passschedule: template " + s.dir.file("template.conf") +
                               ": expected a readable request file\n");
    EXPECT_EQ(s.written(), std::vector<std::string>{});
}

// Run as root, each pass's folders belong to the state's owner (the system
// user that runs the passes).
TEST(PassSchedule, FoldersOwnedLikeTheState)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "not root: the folders are the user's own";
    Station s;
    ASSERT_EQ(::chown(s.state.c_str(), 65534, 65534), 0);
    ASSERT_EQ(s.run(kGood).status, 0);
    for (const char *d : {"passes", "passes/20991218-1158-a1-S", "passes/20991218-1158-a1-S/log"}) {
        struct stat st{};
        ASSERT_EQ(::stat((s.state + "/" + d).c_str(), &st), 0) << d;
        EXPECT_EQ(st.st_uid, 65534u) << d;
        EXPECT_EQ(st.st_gid, 65534u) << d;
    }
}

} // namespace

namespace {

// What is not a schedule or a station to write into is said in one line and
// ends with status 2, writing nothing; a pass whose timer time has gone by is
// written and said (systemd will not start it).
TEST(PassSchedule, PlacesAndPastTimers)
{
    Station s;
    const auto with = [&](std::vector<std::string> args) {
        zt::Options o;
        o.unset_env = {"ZAKN_STATE", "ZAKN_PASSES"};
        return zt::run(zt::bin("passschedule"), args, o);
    };
    zt::write_file(s.dir.file("schedule"), kGood);
    const std::vector<std::string> places{"--passes", s.passes, "--state", s.state, "--units", s.units,
                                          "--template", s.dir.file("template.conf")};
    const struct {
        const char *name;
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {"NoSchedule", places, "passschedule: --schedule is required\n(passschedule --help tells the options)\n"},
        {"ScheduleMissing",
         {"--schedule", s.dir.file("none"), "--state", s.state, "--passes", s.passes, "--units", s.units},
         "passschedule: " + s.dir.file("none") + ": expected a readable schedule file\n"},
        {"ScheduleIsAFolder", {"--schedule", s.state, "--state", s.state, "--passes", s.passes, "--units", s.units},
         "passschedule: " + s.state + ": expected a readable schedule file\n"},
        {"StateMissing", {"--schedule", s.dir.file("schedule"), "--state", s.dir.file("nowhere"), "--passes", s.passes,
                          "--units", s.units},
         "passschedule: " + s.dir.file("nowhere") + ": no such directory\n"},
        {"LeadRange", {"--schedule", s.dir.file("schedule"), "--lead", "-1"},
         "passschedule: --lead: not a number of seconds, 0 to 86400: -1\n(passschedule --help tells the options)\n"},
        {"EnableDryRun", {"--schedule", s.dir.file("schedule"), "--dry-run", "--enable"},
         "passschedule: --enable with --dry-run: a dry run changes nothing\n(passschedule --help tells the options)\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const zt::Result r = with(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(s.written(), std::vector<std::string>{});
    }
    const zt::Result past = s.run("2 X 2020-02-29 00:01:00 2020-02-29 00:11:00\n");
    EXPECT_EQ(past.status, 0) << past.err;
    EXPECT_EQ(past.out, "20200229-0001-a2-X: antenna 2, X-band, 00:01:00 to 00:11:00, timer at 23:59:00 UTC\n"
                        "passschedule: 1 passes, 1 new, 0 already scheduled as written\n");
    EXPECT_EQ(past.err, "passschedule: 20200229-0001-a2-X: the timer's time 2020-02-28 23:59:00 UTC is past: the "
                        "timer will not start it\n");
    const std::string timer = zt::read_file(s.units + "/zakn-pass@20200229-0001-a2-X.timer");
    EXPECT_NE(timer.find("\nOnCalendar=2020-02-28 23:59:00 UTC\n"), std::string::npos);
}

} // namespace
