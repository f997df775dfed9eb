// merge and real end to end: how a run ends, with each exit status and its
// messages (merge and real word them differently: the older library's error
// text goes on a line of its own); a status monitor that goes away; nothing
// of real's in the system log.
#include "whole_run.h"
#include "syslog_fixture.h"

#include <optional>
#include <thread>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const std::string merge_summary =
    "ZAK_tlm_open: sat 33, mode 2, type 2, ant 1, band 64, cpntype 1, vc [0,0], pc [0,0,0,0]\n";
const std::string real_summary =
    "ZAK_tlm_open: sat 33, mode 2, type 2, ant 1, band 64, cpntype 1, vc [63,0], pc [0,0,0,0]\n";
const std::string older_answers = zt::dialogue_text({.older = true});
const std::string last = "Last packet 2006/0245-12:00:01:00:00\n";

std::vector<zt::Bytes> status_records(int n)
{
    std::vector<zt::Bytes> v;
    for (int i = 0; i < n; ++i)
        v.push_back(wr::rec(wr::at(0, i), zt::packet({.apid = 0x5C4, .count = static_cast<unsigned>(i), .length = 24})));
    return v;
}

// Expected texts name the run's folders as {envfile}, {logs} and {sband}.
std::string expand(std::string s, const zt::RunEnv &env)
{
    for (const auto &[name, value] : {std::pair<std::string, std::string>{"{envfile}", env.envfile},
                                      {"{logs}", env.logs}, {"{sband}", env.sband}})
        for (std::size_t at = s.find(name); at != std::string::npos; at = s.find(name, at + value.size()))
            s.replace(at, name.size(), value);
    return s;
}

enum class Match { Tail, Whole };

testing::AssertionResult matches(const std::string &got, const std::string &want, Match m)
{
    if (m == Match::Whole ? got == want : got.ends_with(want))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << (m == Match::Whole ? "is not" : "does not end with") << "\n"
                                       << want << "\n-- it is --\n" << got;
}

struct Ending {
    const char *name;
    wr::RunPlan plan;                 // the program is in it
    int status;
    std::string err;                  // standard error
    Match err_match;
    std::string log;                  // the run log
    Match log_match;
    bool filed = false;               // the one S-band file holds what was listed and forwarded
    bool no_system_log = false;       // nothing of the run in the system log
};

void PrintTo(const Ending &c, std::ostream *os)
{
    *os << c.plan.program << " " << c.name;
}

class RunEnding : public testing::TestWithParam<Ending> {};

TEST_P(RunEnding, StatusAndMessages)
{
    const Ending &c = GetParam();
    std::optional<zt::SyslogCapture> syslog;
    if (c.no_system_log)
        syslog.emplace();
    auto run = wr::run(c.plan);
    EXPECT_EQ(run->res.status, c.status);
    EXPECT_TRUE(matches(run->res.err, expand(c.err, *run->env), c.err_match));
    EXPECT_TRUE(matches(run->run_log(), expand(c.log, *run->env), c.log_match));
    if (c.filed) {
        // What was received before is in the archive (flushed by the exit).
        const auto names = run->files(run->env->sband);
        ASSERT_EQ(names.size(), 1u);
        const auto filed = zt::split_packets(run->env->sband + names[0]);
        EXPECT_FALSE(filed.empty());
        EXPECT_EQ(filed.size(), run->lines_with("Data [").size());
        EXPECT_EQ(wr::text(filed), run->monitor());
    }
    if (syslog) {
        // The older library writes nothing to the system log, not on open,
        // nor on a failed receive.
        if (!syslog->available()) {
            std::printf("system log not checked: %s\n", syslog->reason().c_str());
            return;
        }
        ASSERT_TRUE(syslog->sync());
        for (const auto &l : syslog->lines())
            EXPECT_EQ(l.find("ZAKN"), std::string::npos) << l;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, RunEnding,
    testing::Values(
        Ending{"OpenRefusedByTheServer", {.sim_args = {"--open-result", "18"}, .monitor = false}, 255,
               "\nZAK_tlm_open() Error [18, Incorrect sender code]\t", Match::Tail,
               merge_summary + "ZAK_tlm_open() Error [18, Incorrect sender code]\n", Match::Whole},
        Ending{"NoDefinitionFile", {.monitor = false, .server = false, .unset_env = {"TLMPATH"}}, 255,
               "TLMPATH = \nCompiled for VANT\nGaugeview connect error (-6)\n" + merge_summary +
                   "ZAKN_LOG = {logs}20060902_1234.log\n"
                   "ZAK_tlm_open() Error [-10010, ZAKN environment definition file]\t",
               Match::Whole, merge_summary + "ZAK_tlm_open() Error [-10010, ZAKN environment definition file]\n",
               Match::Whole},
        Ending{"ReceiveFailsWhenTheServerDropsTheConnection",
               {.records = status_records(40), .sim_args = {"--drop-after", "2"}}, 2,
               "ZAK_tlm_recv() Error [-10009, Server side close]\n", Match::Tail,
               "ZAK_tlm_recv() Error [-10009, Server side close]\n", Match::Tail, true},
        // The server never answers the close request; the session timer ends it.
        Ending{"CloseFails",
               {.records = status_records(2), .sim_args = {"--silent-close"}, .monitor = false, .timers = "1"}, 253,
               "Received connection close request \nZAK_tlm_close() Error [-10004]\n", Match::Tail,
               last + "ZAK_tlm_close() Error [-10004]\n" + last, Match::Tail},
        // real: the open's failures on standard error only.
        Ending{"OpenRefusedByTheServer",
               {.program = "real", .sim_args = {"--open-result", "18"}, .stdin_text = older_answers, .monitor = false},
               255, "20060902_1234.log\nZAK_tlm_open() Error [18]\tIncorrect sender code\n", Match::Tail,
               real_summary, Match::Whole},
        // The older library reads ./SOCKFILE when TLMPATH is not set.
        Ending{"NoDefinitionFile",
               {.program = "real", .stdin_text = older_answers, .monitor = false, .server = false,
                .unset_env = {"TLMPATH"}},
               255, "20060902_1234.log\nZAK_tlm_open() Error [-10202]\tUnknown error\n", Match::Tail, real_summary,
               Match::Whole},
        Ending{"ReceiveFailsWhenTheServerDropsTheConnectionAndNothingIsLogged",
               {.program = "real", .records = status_records(40), .sim_args = {"--drop-after", "2"},
                .stdin_text = older_answers},
               254, "FILENAME = {sband}20060902_1200000000\nZAK_tlm_recv() Error [-10009]\tServer side close\n",
               Match::Tail, real_summary + "First packet 2006/0245 12:00:00:00:00]\n", Match::Whole, true, true},
        Ending{"CloseFails",
               {.program = "real", .records = status_records(2), .sim_args = {"--silent-close"},
                .stdin_text = older_answers, .monitor = false, .timers = "1"},
               253, "Received connection close request \nClosing connection\nZAK_tlm_close() Error [-10004]\n",
               Match::Tail,
               real_summary + "First packet 2006/0245 12:00:00:00:00]\n" + last + "\n" +
                   "ZAK_tlm_close() Error [-10004]\n" + last,
               Match::Whole}),
    [](const testing::TestParamInfo<Ending> &i) { return i.param.plan.program + "_" + i.param.name; });

// How the dialogue ends a run before anything is filed: no summary, no log,
// no files.
struct DialogueEnd {
    const char *program;
    bool monitor;           // gaugeview_sink listening on 10006
    const char *answers;
    int status;
    std::string out_begin;  // standard output begins with
    std::string out_end;    // and ends with
    std::string err;        // standard error, whole
};

void PrintTo(const DialogueEnd &c, std::ostream *os)
{
    *os << c.program << " " << testing::PrintToString(std::string(c.answers));
}

class DialogueEnding : public testing::TestWithParam<DialogueEnd> {};

TEST_P(DialogueEnding, NothingAfterTheDialogue)
{
    const DialogueEnd &c = GetParam();
    auto run = wr::run({.program = c.program, .stdin_text = c.answers, .monitor = c.monitor, .server = false});
    EXPECT_EQ(run->res.status, c.status);
    EXPECT_TRUE(run->res.out.starts_with(c.out_begin)) << run->res.out;
    EXPECT_TRUE(run->res.out.ends_with(c.out_end)) << run->res.out;
    EXPECT_EQ(run->res.err, expand(c.err, *run->env));
    EXPECT_TRUE(run->files(run->env->logs).empty());
}

const std::string start_prompt = "Start Time\n       [YYYYMMDDhhmmss](*20010827100900)\n  ====> ";
const std::string end_prompt = "End Time\n       [YYYYMMDDhhmmss](*20010827113200)\n  ====> ";
// real says which library it was built for on standard output, merge on
// standard error.
const std::string vant = "Compiled for VANT\n";
const std::string merge_err = "TLMPATH = {envfile}\nCompiled for VANT\n";
const std::string real_err = "TLMPATH = {envfile}\nGaugeview connect error (-6)\n";

INSTANTIATE_TEST_SUITE_P(
    Answers, DialogueEnding,
    testing::Values(
        DialogueEnd{"merge", true, "1\n1\nx\n", 0, "", start_prompt, merge_err},                         // "x" as start time
        DialogueEnd{"merge", true, "1\n1\n\n\nx\n", 0, "", end_prompt, merge_err},                      // "x" as end time
        DialogueEnd{"merge", true, "9\n", 252, "", "====> ** input error\n", merge_err},                 // bad band
        DialogueEnd{"merge", true, "1\n1\n20061232000000\n", 252, "", "====> ** input error\n", merge_err}, // beyond 1231
        DialogueEnd{"merge", true, "1\n1\n\n\n\n7\n", 252, "", "====> ** input error\n", merge_err},     // bad service
        DialogueEnd{"merge", true, "1\n1\n\n", 252, "", "DEFAULT START TIME\n** input error\n", merge_err}, // input ends
        DialogueEnd{"real", false, "3\n", 252, vant, "  ====> ", real_err + "** input error\n"},  // "3" is not a band here
        DialogueEnd{"real", false, "1\n1\n20061232000000\n", 252, vant, "  ====> ", real_err + "** input error\n"},
        // the end time's newline is thrown away: "7" answers the service
        DialogueEnd{"real", false, "1\n1\n20060902123456\n20060902130000\n7\n", 252, vant, "  ====> ",
                    real_err + "** input error\n"},
        DialogueEnd{"real", false, "1\n1\n\n\nx\n", 0, vant, "  ====> ", real_err}), // "x" as end time
    [](const testing::TestParamInfo<DialogueEnd> &i) {
        return std::string(i.param.program) + "_" + std::to_string(i.index);
    });

// A status monitor that takes the link and goes away at once, resetting it.
class VanishingMonitor {
public:
    VanishingMonitor()
    {
        ls_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int on = 1;
        ::setsockopt(ls_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(10006);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        listening_ = ls_ >= 0 && ::bind(ls_, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
                     ::listen(ls_, 1) == 0;
        if (listening_)
            thread_ = std::thread([this] {
                pollfd p{ls_, POLLIN, 0};
                if (::poll(&p, 1, 20000) <= 0)
                    return;
                int c = ::accept(ls_, nullptr, nullptr);
                if (c < 0)
                    return;
                linger l{1, 0};
                ::setsockopt(c, SOL_SOCKET, SO_LINGER, &l, sizeof l);
                ::close(c);
                accepted_ = true;
            });
    }
    ~VanishingMonitor()
    {
        if (thread_.joinable())
            thread_.join();
        if (ls_ >= 0)
            ::close(ls_);
    }
    bool listening() const { return listening_; }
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
    auto run = wr::run({.program = "real", .records = status_records(40), .stdin_text = older_answers,
                        .monitor = false});
    EXPECT_TRUE(monitor.accepted());
    EXPECT_EQ(run->res.status, 0) << run->res.err;
    EXPECT_NE(run->res.out.find("Connected OK\n"), std::string::npos);
    EXPECT_EQ(run->lines_with("Data [").size(), 40u);
    EXPECT_EQ(zt::split_packets(run->env->sband + "20060902_1200000000").size(), 40u);
    EXPECT_TRUE(run->res.err.ends_with("Closing connection\nExiting\n")) << run->res.err;
}

} // namespace
