// Faults of the telemetry server, end to end through merge: each ends the run
// with its message and exit status, and what was filed and forwarded before
// the fault is all there, byte for byte, as the server served it.
#include "fault_chain.h"

namespace {

// The fault strikes at this delivery (the first carries only the first-data
// record, so 39 deliveries of packets come before it).
constexpr unsigned kAt = 40;
constexpr unsigned kAll = UINT_MAX;

struct ServerFault {
    const char *name;
    std::vector<std::string> sim_args;
    std::string timers;
    int status;
    std::string message;   // how standard error ends
    unsigned filed_through; // the last delivery whose packets are filed
};

void PrintTo(const ServerFault &f, std::ostream *os)
{
    *os << f.name;
}

const std::string at = std::to_string(kAt);

const ServerFault server_faults[] = {
    {"DropInsideAHeader", {"--drop-after", at, "--drop-mid", "header"}, "10", 2,
     "ZAK_tlm_recv() Error [-10009, Server side close]\n", kAt},
    {"DropInsideADataField", {"--drop-after", at, "--drop-mid", "data"}, "10", 2,
     "ZAK_tlm_recv() Error [-10009, Server side close]\n", kAt},
    {"PduLenBelowTheHeader", {"--short-pdu-len", at}, "10", 2, "ZAK_tlm_recv() Error [-1, Unknown error]\n",
     kAt - 1},
    {"BadFlagVer", {"--bad-flag-ver", at}, "10", 2, "ZAK_tlm_recv() Error [-1, Unknown error]\n", kAt - 1},
    // A data field beyond the receive buffer: read to its end and dropped.
    {"DataFieldBeyondTheBuffer", {"--oversize", at}, "10", 2, "ZAK_tlm_recv() Error [-10007, Unknown error]\n",
     kAt - 1},
    {"SilentWhileTheOpenResponseIsAwaited", {"--silent-open"}, "1", 255,
     "ZAK_tlm_open() Error [-10004, Timeout]\t", 0},
    {"SilentWhileTheCloseResponseIsAwaited", {"--silent-close"}, "1", 253, "ZAK_tlm_close() Error [-10004]\n",
     kAll},
    // The refusal byte is signed: 200 is -56.
    {"OpenRefusedWithAByteAbove127", {"--open-result", "200"}, "10", 255,
     "ZAK_tlm_open() Error [-56, Unknown error]\t", 0},
};

class ServerFaults : public testing::TestWithParam<ServerFault> {};

TEST_P(ServerFaults, EndWithTheirStatusAndKeepWhatWasFiled)
{
    const ServerFault &f = GetParam();
    std::vector<std::string> sim_args{"--generate", "2000"};
    sim_args.insert(sim_args.end(), f.sim_args.begin(), f.sim_args.end());
    auto run = wr::run({.sim_args = sim_args, .stdin_text = ft::all_bands_text(), .timers = f.timers});

    EXPECT_EQ(run->res.status, f.status) << run->res.err;
    EXPECT_TRUE(run->res.err.ends_with(f.message)) << run->res.err;
    // In the run log the failed open's line ends with its newline (its tab
    // is standard error's only).
    const std::string log = run->run_log();
    std::string logged = f.message;
    if (logged.ends_with('\t'))
        logged.back() = '\n';
    EXPECT_NE(log.find(logged), std::string::npos) << log;

    // The server served up to the fault: the whole pass, nothing, or the
    // deliveries up to the faulty one (listed when it was written whole).
    const auto served = run->served();
    if (f.filed_through == kAll) {
        EXPECT_EQ(served.size(), 2000u);
    } else if (f.filed_through == 0) {
        EXPECT_TRUE(served.empty());
    } else {
        EXPECT_EQ(served.empty() ? 0u : served.back().delivery, kAt);
    }
    const ft::Expected want = ft::merge_filing(served, f.filed_through);
    if (f.filed_through != 0) {
        EXPECT_FALSE(want.sband.empty() || want.xband.empty() || want.dump.empty() || want.monitor.empty());
    }
    FT_EXPECT_FILED(*run, want);
    EXPECT_TRUE(ft::same_packets(ft::monitor_packets(*run), want.monitor)) << "monitor";
}

INSTANTIATE_TEST_SUITE_P(Merge, ServerFaults, testing::ValuesIn(server_faults),
                         [](const testing::TestParamInfo<ServerFault> &i) { return std::string(i.param.name); });

// Silence while deliveries are awaited: a run has no time limit of its own,
// so merge keeps asking and waiting, with everything received so far shown.
TEST(ServerSilence, WhileReceivingIsWaitedOut)
{
    // short timers: none of them runs while receiving
    auto run = wr::start({.sim_args = {"--generate", "2000", "--silent-after", "20"},
                          .stdin_text = zt::dialogue_text(ft::all_bands()), .monitor = false, .timers = "1"});
    zt::Background merge("/bin/sh", run->command(), run->options());

    EXPECT_EQ(merge.wait(std::chrono::milliseconds(6000)), -1) << "merge ended: " << merge.err();
    const auto served = run->served();
    ASSERT_FALSE(served.empty());
    EXPECT_EQ(served.back().delivery, 20u);
    const std::string shown = run->out();
    std::size_t records = 0;
    for (std::size_t p = shown.find("Data ["); p != std::string::npos; p = shown.find("Data [", p + 1))
        ++records;
    EXPECT_EQ(records, served.size());
    EXPECT_EQ(shown.find("Received connection close request"), std::string::npos);
    EXPECT_EQ(merge.err().find("Error"), std::string::npos) << merge.err();
    // Still asking: a data request after every empty wait.
    EXPECT_GT(zt::pdus_of(run->sim_pdus(), false, 5).size(), 25u);
}

} // namespace
