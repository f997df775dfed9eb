// merge end to end: how a run ends, with each exit status and its message.
#include "merge_fixture.h"

namespace {

// The log line for the default answers. It is written before the session is opened, so runs whose
// open fails expect it too.
const std::string summary =
    "ZAK_tlm_open: sat 33, mode 2, type 2, ant 1, band 64, cpntype 1, vc [0,0], pc [0,0,0,0]\n";

// Record i is stamped i seconds after 12:00:00 and has count i, so no packet repeats the one
// before. merge files count 0 as well, where merge_hk would take it for a repeat.
std::vector<zt::Bytes> status_records(int n)
{
    std::vector<zt::Bytes> v;
    for (int i = 0; i < n; ++i)
        v.push_back(mt::rec(mt::at(0, i), zt::packet({.apid = 0x5C4, .count = static_cast<unsigned>(i), .length = 24})));
    return v;
}

TEST(MergeExit, OpenRefusedByTheServer)
{
    auto run = mt::run({.sim_args = {"--open-result", "18"}, .monitor = false});
    EXPECT_EQ(run->res.status, 255);
    EXPECT_TRUE(run->res.err.ends_with("\nZAK_tlm_open() Error [18, Incorrect sender code]\t")) << run->res.err;
    // The log is compared whole: a refused open leaves no "Last packet" line, and the message ends
    // in a tab without a newline.
    EXPECT_EQ(run->run_log(), summary + "ZAK_tlm_open() Error [18, Incorrect sender code]\t");
}

TEST(MergeExit, NoDefinitionFile)
{
    auto run = mt::run({.monitor = false, .server = false, .unset_env = {"TLMPATH"}});
    EXPECT_EQ(run->res.status, 255);
    // The order counts here: the Gaugeview connect error does not end the run, which goes on until
    // the open fails.
    EXPECT_EQ(run->res.err, "TLMPATH = \nCompiled for VANT\nGaugeview connect error (-6)\n" + summary +
                                "ZAKN_LOG = " + run->env->logs + "20060902_1234.log\n" +
                                "ZAK_tlm_open() Error [-10010, ZAKN environment definition file]\t");
}

TEST(MergeExit, ReceiveFailsWhenTheServerDropsTheConnection)
{
    auto run = mt::run({.records = status_records(40), .sim_args = {"--drop-after", "2"}});
    EXPECT_EQ(run->res.status, 2);
    const std::string msg = "ZAK_tlm_recv() Error [-10009, Server side close]\n";
    EXPECT_TRUE(run->res.err.ends_with(msg)) << run->res.err;
    EXPECT_TRUE(run->run_log().ends_with(msg)) << run->run_log();
    // What was received before is in the archive (flushed by the exit).
    const auto names = run->files(run->env->sband);
    ASSERT_EQ(names.size(), 1u);
    const auto filed = zt::split_packets(run->env->sband + names[0]);
    EXPECT_FALSE(filed.empty());
    // How many packets arrive before the drop is not fixed, so the archive is held against the
    // listing and the monitor instead of a number.
    EXPECT_EQ(filed.size(), run->lines_with("Data [").size());
    EXPECT_EQ(mt::text(filed), run->monitor());
}

TEST(MergeExit, CloseFails)
{
    // The server never answers the close request; the session timer ends it.
    auto run = mt::run({.records = status_records(2), .sim_args = {"--silent-close"}, .monitor = false,
                        .timers = "1"});
    EXPECT_EQ(run->res.status, 253);
    EXPECT_TRUE(run->res.err.ends_with("Received connection close request \nZAK_tlm_close() Error [-10004]\n"))
        << run->res.err;
    // The second of the two records has time 12:00:01. The line is logged twice, before the failed
    // close and again after its error.
    const std::string last = "Last packet 2006/0245-12:00:01:00:00\n";
    EXPECT_TRUE(run->run_log().ends_with(last + "ZAK_tlm_close() Error [-10004]\n" + last)) << run->run_log();
}

TEST(MergeExit, DialogueEndings)
{
    // An "x" ends the dialogue quietly with status 0, so nothing may follow the prompt it answers.
    const std::string start_prompt = "Start Time\n       [YYYYMMDDhhmmss](*20010827100900)\n  ====> ";
    const std::string end_prompt = "End Time\n       [YYYYMMDDhhmmss](*20010827113200)\n  ====> ";
    struct Case {
        const char *answers;
        int status;
        std::string out_end;
    };
    // The first blank line takes the default start time and the second is an extra Enter that the
    // dialogue waits for. The second case therefore needs two blanks before its "x"; the last case
    // has one and runs out of input there, with no prompt before the error.
    const Case cases[] = {
        {"1\n1\nx\n", 0, start_prompt},                            // "x" as start time
        {"1\n1\n\n\nx\n", 0, end_prompt},                         // "x" as end time
        {"9\n", 252, "====> ** input error\n"},                    // bad band
        {"1\n1\n20061232000000\n", 252, "====> ** input error\n"}, // month-day beyond 1231
        {"1\n1\n\n\n\n7\n", 252, "====> ** input error\n"},        // bad service
        {"1\n1\n\n", 252, "DEFAULT START TIME\n** input error\n"},   // input ends
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answers);
        auto run = mt::run({.stdin_text = c.answers, .server = false});
        EXPECT_EQ(run->res.status, c.status);
        EXPECT_TRUE(run->res.out.ends_with(c.out_end)) << run->res.out;
        // nothing after the dialogue: no summary, no log, no files
        EXPECT_EQ(run->res.err, "TLMPATH = " + run->env->envfile + "\nCompiled for VANT\n");
        EXPECT_TRUE(run->files(run->env->logs).empty());
    }
}

} // namespace
