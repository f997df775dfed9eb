// real end to end: how a run ends, with each exit status and its messages;
// a status monitor that goes away; nothing in the system log.
#include "merge_fixture.h"
#include "syslog_fixture.h"

#include <thread>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// First line of the expected run log. The tests that get as far as an open expect it even when the
// open is refused.
const std::string summary =
    "ZAK_tlm_open: sat 33, mode 2, type 2, ant 1, band 64, cpntype 1, vc [63,0], pc [0,0,0,0]\n";
const std::string older_answers = zt::dialogue_text({.older = true});

// Record i is stamped i seconds after 12:00:00 and carries count i, so two records end at
// 12:00:01.
std::vector<zt::Bytes> status_records(int n)
{
    std::vector<zt::Bytes> v;
    for (int i = 0; i < n; ++i)
        v.push_back(mt::rec(mt::at(0, i), zt::packet({.apid = 0x5C4, .count = static_cast<unsigned>(i), .length = 24})));
    return v;
}

TEST(RealExit, OpenFailuresOnStandardErrorOnly)
{
    struct Case {
        const char *name;
        mt::RunPlan plan;
        std::string line;
    };
    const Case cases[] = {
        {"refused by the server",
         {.program = "real", .sim_args = {"--open-result", "18"}, .stdin_text = older_answers, .monitor = false},
         "ZAK_tlm_open() Error [18]\tIncorrect sender code\n"},
        // The older library reads ./SOCKFILE when TLMPATH is not set.
        {"no definition file",
         {.program = "real", .stdin_text = older_answers, .monitor = false, .server = false,
          .unset_env = {"TLMPATH"}},
         "ZAK_tlm_open() Error [-10202]\tUnknown error\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto run = mt::run(c.plan);
        // An exit status keeps only eight bits, so 255 is also what -1 would give. The tests here
        // tell the endings apart by it: 255 open, 254 receive, 253 close, 252 bad input.
        EXPECT_EQ(run->res.status, 255);
        // Only the end is compared, because what comes before holds paths that differ from run to
        // run. It also shows that nothing follows the error line.
        EXPECT_TRUE(run->res.err.ends_with("20060902_1234.log\n" + c.line)) << run->res.err;
        // The open error is not in the run log, unlike the close error in CloseFails.
        EXPECT_EQ(run->run_log(), summary);
    }
}

TEST(RealExit, ReceiveFailsWhenTheServerDropsTheConnectionAndNothingIsLogged)
{
    zt::SyslogCapture syslog;
    auto run = mt::run({.program = "real", .records = status_records(40), .sim_args = {"--drop-after", "2"},
                        .stdin_text = older_answers});
    EXPECT_EQ(run->res.status, 254);
    // The archive name comes from the first record's time, 12:00:00, followed by four more digits.
    EXPECT_TRUE(run->res.err.ends_with("FILENAME = " + run->env->sband +
                                       "20060902_1200000000\nZAK_tlm_recv() Error [-10009]\tServer side close\n"))
        << run->res.err;
    // No "Last packet" line: a failed receive ends the log after the first packet, while a failed
    // close still writes it.
    EXPECT_EQ(run->run_log(), summary + "First packet 2006/0245 12:00:00:00:00]\n");
    // What was received before is in the archive (flushed by the exit).
    const auto filed = zt::split_packets(run->env->sband + "20060902_1200000000");
    // Without this, the two comparisons below would also hold for a run that received nothing.
    EXPECT_FALSE(filed.empty());
    // How many packets arrive before the drop is not fixed here, so the archive, the printed lines
    // and the monitor feed are checked against each other.
    EXPECT_EQ(filed.size(), run->lines_with("Data [").size());
    EXPECT_EQ(mt::text(filed), run->monitor());

    // The older library writes nothing to the system log, not on open, nor
    // on a failed receive.
    if (!syslog.available()) {
        std::printf("system log not checked: %s\n", syslog.reason().c_str());
        return;
    }
    // A missing line proves something only once the capture has caught up, so a failed sync stops
    // the test.
    ASSERT_TRUE(syslog.sync());
    for (const auto &l : syslog.lines())
        EXPECT_EQ(l.find("ZAKN"), std::string::npos) << l;
}

TEST(RealExit, CloseFails)
{
    // The server never answers the close request; the session timer ends it.
    auto run = mt::run({.program = "real", .records = status_records(2), .sim_args = {"--silent-close"},
                        .stdin_text = older_answers, .monitor = false, .timers = "1"});
    EXPECT_EQ(run->res.status, 253);
    EXPECT_TRUE(run->res.err.ends_with(
        "Received connection close request \nClosing connection\nZAK_tlm_close() Error [-10004]\n"))
        << run->res.err;
    // The log gets this line twice: before the close, followed by an empty line, and again after
    // the close error without one.
    const std::string last = "Last packet 2006/0245-12:00:01:00:00\n";
    EXPECT_EQ(run->run_log(), summary + "First packet 2006/0245 12:00:00:00:00]\n" + last + "\n" +
                                  "ZAK_tlm_close() Error [-10004]\n" + last);
}

TEST(RealExit, DialogueEndings)
{
    struct Case {
        const char *answers;
        int status;
        std::string err_end;
    };
    const std::string vant = "Compiled for VANT\n";
    const Case cases[] = {
        {"3\n", 252, "** input error\n"},                                   // "3" is not a band here
        {"1\n1\n20061232000000\n", 252, "** input error\n"},                // month-day beyond 1231
        // the end time's newline is thrown away: "7" answers the service
        {"1\n1\n20060902123456\n20060902130000\n7\n", 252, "** input error\n"},
        {"1\n1\n\n\nx\n", 0, "Gaugeview connect error (-6)\n"},             // "x" as end time
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answers);
        auto run = mt::run({.program = "real", .stdin_text = c.answers, .monitor = false, .server = false});
        EXPECT_EQ(run->res.status, c.status);
        EXPECT_EQ(run->res.out.rfind(vant, 0), 0u);
        // The output stops at a prompt, so the run ended inside the dialogue.
        EXPECT_TRUE(run->res.out.ends_with("  ====> ")) << run->res.out;
        // With no monitor the connect error comes in each case, so the row with status 0 adds
        // nothing after it.
        EXPECT_EQ(run->res.err, "TLMPATH = " + run->env->envfile + "\nGaugeview connect error (-6)\n" +
                                    (c.status == 0 ? "" : c.err_end));
        // The run ends before any run log is created.
        EXPECT_TRUE(run->files(run->env->logs).empty());
    }
}

// A status monitor that takes the link and goes away at once, resetting it.
class VanishingMonitor {
public:
    // Binds and listens before returning, so a run started afterwards finds the port open; only
    // the accept waits in the thread.
    VanishingMonitor()
    {
        ls_ = ::socket(AF_INET, SOCK_STREAM, 0);
        // Lets the bind succeed while an earlier connection on this port is still in TIME_WAIT.
        int on = 1;
        ::setsockopt(ls_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(10006);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // A failure does not throw. It leaves listening_ false and starts no thread, and the test
        // must ask listening().
        listening_ = ls_ >= 0 && ::bind(ls_, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
                     ::listen(ls_, 1) == 0;
        if (listening_)
            thread_ = std::thread([this] {
                pollfd p{ls_, POLLIN, 0};
                // The 20 second limit lets the join return even when nobody connects; accepted_
                // then stays false.
                if (::poll(&p, 1, 20000) <= 0)
                    return;
                int c = ::accept(ls_, nullptr, nullptr);
                if (c < 0)
                    return;
                // Linger on with zero seconds makes close() send a reset instead of an orderly
                // end.
                linger l{1, 0};
                ::setsockopt(c, SOL_SOCKET, SO_LINGER, &l, sizeof l);
                ::close(c);
                accepted_ = true;
            });
    }
    ~VanishingMonitor()
    {
        // The thread uses ls_ and this object, so it must end before the socket is closed.
        // Destroying a thread that is still joinable would terminate the program.
        if (thread_.joinable())
            thread_.join();
        if (ls_ >= 0)
            ::close(ls_);
    }
    bool listening() const { return listening_; }
    // Waits for the thread first: accepted_ is a plain bool, and the join is what orders its write
    // before this read. A second call finds nothing to join and returns the same value.
    bool accepted()
    {
        if (thread_.joinable())
            thread_.join();
        return accepted_;
    }

private:
    int ls_ = -1;
    bool listening_ = false;
    bool accepted_ = false;
    std::thread thread_;
};

TEST(RealExit, MonitorThatGoesAwayDoesNotEndTheRun)
{
    VanishingMonitor monitor;
    ASSERT_TRUE(monitor.listening());
    // The fixture's own monitor is off, as VanishingMonitor holds the fixed port 10006.
    auto run = mt::run({.program = "real", .records = status_records(40), .stdin_text = older_answers,
                        .monitor = false});
    // Shows that the run did take the link; otherwise the checks below would pass without a
    // monitor ever going away.
    EXPECT_TRUE(monitor.accepted());
    EXPECT_EQ(run->res.status, 0) << run->res.err;
    EXPECT_NE(run->res.out.find("Connected OK\n"), std::string::npos);
    // All 40 records are still printed and filed after the link is lost.
    EXPECT_EQ(run->lines_with("Data [").size(), 40u);
    EXPECT_EQ(zt::split_packets(run->env->sband + "20060902_1200000000").size(), 40u);
    EXPECT_TRUE(run->res.err.ends_with("Closing connection\nExiting\n")) << run->res.err;
}

} // namespace
