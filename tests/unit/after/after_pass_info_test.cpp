// What passafter reads of a pass before it checks anything: the pass's
// name, its request and environment files, the filing rules of its
// program, and the key of its page.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "filing_rules.h"
#include "pass_info.h"
#include "process.h"
#include "zak_programs.h"

namespace {

TEST(PassName, OnlyFileNamesInTheRequestsFolder)
{
    // Dots, '@', ':' and '+' are allowed inside a name; the bad names below show that a leading
    // dot, a slash, white space and shell characters are not.
    for (const char *good : {"20261218-1158-a1-S", "ant1@station:2+x", "a.b_c"})
        EXPECT_TRUE(after::valid_pass_name(good)) << good;
    for (const char *bad : {"", ".hidden", "..", "../etc/passwd", "a/b", "a b", "a;rm", "a\nb", "$(x)"})
        EXPECT_FALSE(after::valid_pass_name(bad)) << bad;
}

TEST(PassProgram, TheFilingRulesFollowFromTheProgram)
{
    // An edition files by its program's rules, merge_hk by its own.
    const std::vector<std::pair<const char *, const char *>> table{
        {"merge", "merge"}, {"merge_brief", "merge"}, {"merge_hk", "merge_hk"}, {"real", "real"}, {"bandfold_mid", "bandfold"}};
    // Comparing with an optional lets a program without rules show up as a plain mismatch, with no
    // empty optional read.
    for (const auto &[program, rules] : table)
        EXPECT_EQ(after::rules_of_program(program), std::optional<std::string>(rules)) << program;
    // passfold's filing is not one the station's tools check; anything else
    // is no program at all, a tool that takes no request neither.
    for (const char *none : {"passfold", "passcheck", "rm", "../bin/merge", ""})
        EXPECT_FALSE(after::rules_of_program(none)) << none;
}

TEST(PassProgram, EveryTelemetryProgramsRulesAreOnesTheRefillFollows)
{
    // A program declared with rules the refill (and passcheck) do not know
    // would leave its passes unchecked by passafter.
    for (const station::TelemetryProgram &p : station::telemetry_programs) {
        const auto rules = after::rules_of_program(p.name);
        // Checked in both directions: an entry with empty rules must yield no value, and an entry
        // with rules must yield one.
        EXPECT_EQ(rules.has_value(), !p.rules.empty()) << p.name;
        if (rules) {
            EXPECT_TRUE(refill::rules_named(*rules)) << p.name << ": " << *rules;
        }
    }
}

// Each test gets a fresh fixture and so its own directory; no request or environment file carries
// over from one test to another.
class PassFiles : public ::testing::Test {
protected:
    zt::TempDir dir;
    void request(const std::string &name, const std::string &text) { zt::write_file(dir.file(name + ".conf"), text); }
    // Appended to a request to name all four directories. The X-band one lacks its trailing '/',
    // so that a test can see it added.
    const std::string dirs = "sband-archive = /s/\nxband-archive = /x\ndump-archive = /d/\nzakn-log = /l/\n";
};

TEST_F(PassFiles, TheRequestGivesTimesDirectoriesKeyAndRunLog)
{
    request("p", "band = s\nantenna = 2\nstart = 20261218115800\nend = 20261218121300\n" + dirs);
    // The environment file mixes a comment line, a quoted value and spaces around '='; the env
    // check at the end expects the bare names and values, in file order.
    zt::write_file(dir.file("p.env"), "# the pass's program\nZAKN_PROGRAM=\"merge_hk\"\nTIME0 = 30\n");
    after::PassInfo p;
    std::string err;
    ASSERT_TRUE(after::read_pass(dir.path(), "p", p, err)) << err;
    // The key is built from the start to the minute, the antenna and the band, with the request's
    // small "s" turned into "S".
    EXPECT_EQ(p.key, "20261218-1158-a2-S");
    EXPECT_EQ(p.band, "S");
    EXPECT_EQ(p.program, "merge_hk");
    EXPECT_EQ(p.rules, "merge_hk");
    EXPECT_EQ(p.start_text(), "2026-12-18 11:58:00");
    EXPECT_EQ(p.end_text(), "2026-12-18 12:13:00");
    // With an end given, the window is reckoned from that end: 12:13 less 11:58 is 15 minutes, or
    // 900 seconds.
    EXPECT_EQ(p.window_base() - after::epoch_seconds(p.start), 15 * 60);
    EXPECT_EQ(p.xband, "/x/");   // the trailing '/' the programs add
    EXPECT_EQ(p.log_dir + p.run_log_name(), "/l/20261218_1158.log");
    const std::vector<std::pair<std::string, std::string>> env{{"ZAKN_PROGRAM", "merge_hk"}, {"TIME0", "30"}};
    EXPECT_EQ(p.env, env);
}

TEST_F(PassFiles, TheRestOfThePassReckonsTheWindowFromItsStart)
{
    // Band 3 means all bands, as the key's "all" shows, and "rest" stands in place of an end time,
    // so the window base falls back to the start.
    request("p", "band = 3\nantenna = 1\nstart = 20261218115800\nend = rest\n" + dirs);
    after::PassInfo p;
    std::string err;
    ASSERT_TRUE(after::read_pass(dir.path() + "/", "p", p, err)) << err;
    EXPECT_EQ(p.key, "20261218-1158-a1-all");
    EXPECT_EQ(p.end_text(), "rest");
    EXPECT_EQ(p.window_base(), after::epoch_seconds(p.start));
    EXPECT_EQ(p.program, "merge");   // no NAME.env, no ZAKN_PROGRAM
}

TEST_F(PassFiles, WhatCannotBeRunIsRefusedWithItsReason)
{
    // A null request or env means that the file is not written. An empty request stands for the
    // valid one in ok, so that the row fails on its environment file alone.
    struct Row {
        const char *name, *request, *env, *why;
    };
    const std::string ok = "band = all\nantenna = 1\nstart = 20261218115800\nend = rest\n";
    const std::vector<Row> rows{
        {"../p", nullptr, nullptr, "bad pass name"},
        {"missing", nullptr, nullptr, "no request file"},
        {"p", "band = all\nantenna = 1\n", nullptr, "start must be a time"},
        {"p", "band = 4\nantenna = 1\nstart = 20261218115800\n", nullptr, "band must be S, X or all"},
        {"p", "band = S\nantenna = 256\nstart = 20261218115800\n", nullptr, "antenna must be 0 to 255"},
        {"p", "", "ZAKN_PROGRAM=passfold\n", "ZAKN_PROGRAM=passfold"},
        {"p", "", "not a variable line\n", "p.env:1: not a line NAME=value"},
    };
    for (const Row &r : rows) {
        // The rows share one directory, so files of the row before must go first, or "p" would be
        // read with an old p.env. Removing a file that is not there does no harm.
        std::remove(dir.file("p.conf").c_str());
        std::remove(dir.file("p.env").c_str());
        if (r.request != nullptr)
            request("p", std::string(r.request).empty() ? ok + dirs : std::string(r.request) + dirs);
        if (r.env != nullptr)
            zt::write_file(dir.file("p.env"), r.env);
        after::PassInfo p;
        std::string err;
        EXPECT_FALSE(after::read_pass(dir.path(), r.name, p, err)) << r.why;
        // Looks for the reason within the message, so a row that is refused for some other cause
        // still fails.
        EXPECT_NE(err.find(r.why), std::string::npos) << err;
    }
}

TEST_F(PassFiles, DirectoriesTheRequestDoesNotNameComeFromThePassEnvironment)
{
    // Only the S-band directory is in the request; the other three must come from p.env.
    request("p", "band = all\nantenna = 1\nstart = 20261218115800\nend = rest\nsband-archive = /s/\n");
    zt::write_file(dir.file("p.env"), "XBAND_ARCHIVE=/env-x/\nDUMP_ARCHIVE=/env-d\nZAKN_LOG=/env-l/\n");
    after::PassInfo p;
    std::string err;
    ASSERT_TRUE(after::read_pass(dir.path(), "p", p, err)) << err;
    // The double slashes come from joining four paths that each start and end with '/', including
    // /env-d, which was given without the last one.
    EXPECT_EQ(p.sband + p.xband + p.dump + p.log_dir, "/s//env-x//env-d//env-l/");
}

TEST(ClockText, SecondsToTheStationsTimes)
{
    EXPECT_EQ(after::clock_text(0), "1970-01-01 00:00:00");
    // 1797595080 is 20805 days of 86400 seconds plus 43080 seconds, which is 11 h 58 min; the text
    // is in UTC, with no local offset.
    EXPECT_EQ(after::clock_text(1797595080), "2026-12-18 11:58:00");
}

} // namespace
