// passfold end to end: how a run ends, with each exit status, its message and
// what the run log holds then.
#include "passfold_fixture.h"

namespace {

std::vector<zt::Bytes> status_records(int n)
{
    std::vector<zt::Bytes> v;
    for (int i = 0; i < n; ++i)
        v.push_back(wr::rec(wr::at(0, i),
                            zt::packet({.apid = 0x5C4, .count = static_cast<unsigned>(i), .length = 24})));
    return v;
}

const std::string start_block = "\n\nStart 20060902123456\nEnd 20060902130000\nend_hour 13\nend_minute 0\n"
                                "start_seconds 45240\n";

TEST(PassfoldExit, OpenRefused)
{
    auto run = wr::run({.program = "passfold", .sim_args = {"--open-result", "18"}, .monitor = false});
    EXPECT_EQ(run->res.status, 255);
    const std::string msg = "ZAK_tlm_open() Error [18, Incorrect sender code]\t";
    EXPECT_TRUE(run->res.err.ends_with("20060902_1234.log\n" + msg)) << run->res.err;
    EXPECT_EQ(run->run_log(), "ZAK_tlm_open() Error [18, Incorrect sender code]\n");  // no summary, no start block
    EXPECT_EQ(run->res.out.find("Starting at"), std::string::npos);
}

TEST(PassfoldExit, ReceiveFails)
{
    auto run = wr::run({.program = "passfold", .records = status_records(40), .sim_args = {"--drop-after", "2"}});
    EXPECT_EQ(run->res.status, 2);
    const std::string msg = "ZAK_tlm_recv() Error [-10009, Server side close]\n";
    EXPECT_TRUE(run->res.err.ends_with(msg)) << run->res.err;
    const std::string log = run->run_log();
    EXPECT_EQ(log.rfind(start_block, 0), 0u) << log;
    EXPECT_TRUE(log.ends_with(msg)) << log;
    // What was accepted before is filed (flushed by the exit) and forwarded.
    const auto names = run->files(run->env->sband);
    ASSERT_EQ(names.size(), 1u);
    const std::string filed = zt::read_file(run->env->sband + names[0]);
    EXPECT_EQ(zt::split_packets(run->env->sband + names[0]).size(), lt::rows(run->res.out).size());
    EXPECT_EQ(filed, run->monitor());
}

TEST(PassfoldExit, CloseFails)
{
    // The server never answers the close request; the session timer ends it.
    auto run = wr::run({.program = "passfold", .records = status_records(2), .sim_args = {"--silent-close"},
                        .monitor = false, .timers = "1"});
    EXPECT_EQ(run->res.status, 253);
    EXPECT_TRUE(run->res.out.ends_with("Received connection close request \n"));
    EXPECT_TRUE(run->res.err.ends_with("Received connection close request \nZAK_tlm_close() Error [-10004]\n"))
        << run->res.err;
    // The log keeps what was written, flushed by the exit.
    EXPECT_EQ(lt::count_of(run->run_log(), "STS1\t12 00 0"), 2u) << run->run_log();
}

TEST(PassfoldExit, DialogueEndings)
{
    struct Case {
        const char *answers;
        int status;
        const char *out_end;
    };
    const Case cases[] = {
        {"1\n1\nx\n", 0, "  ====> "},
        {"3\n1\n\n\n\n7\n", 252, "====> ** input error\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answers);
        auto run = wr::run({.program = "passfold", .stdin_text = c.answers, .server = false});
        EXPECT_EQ(run->res.status, c.status);
        EXPECT_TRUE(run->res.out.ends_with(c.out_end)) << run->res.out;
        EXPECT_EQ(run->res.err, "TLMPATH = " + run->env->envfile + "\nCompiled for VANT\n");
        EXPECT_TRUE(run->files(run->env->logs).empty());
    }
}

} // namespace
