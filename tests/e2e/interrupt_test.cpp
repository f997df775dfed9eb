// An operator's Ctrl-C (SIGINT) or a supervisor's SIGTERM in the middle of a
// long pass, end to end: the program finishes the record in hand and takes
// nothing after it; every packet it listed is in its archive file whole and
// nothing more; the run log ends with the interruption line; the server is
// told that the session ends; the process ends by the same signal. A second
// signal while the end waits for a server that never answers the close
// request stops the wait, still with everything filed.
#include <csignal>
#include <thread>

#include "fault_chain.h"

namespace {

constexpr std::size_t kPass = 1000000;  // packets of the generated pass

struct Plan {
    std::string program = "merge";
    std::string stdin_text = zt::dialogue_text(ft::all_bands());
    std::string record_line = "Data [";  // the line a program prints for each record it takes
    std::size_t after_records = 1500;    // listed before the signal is sent
    int sig = SIGINT;
    std::vector<std::string> sim_args = {};
    int second_sig = 0;                  // sent once the end has begun
    std::size_t packets = kPass;         // of the generated pass
};

struct Interrupted {
    zt::TempDir data;
    std::unique_ptr<zt::RunEnv> env;
    std::string out, err, sim_log, monitor_path;
    int status = 0, signal = 0;
    std::vector<zt::ListedPacket> listed;  // the packets of the records the program listed

    std::string run_log() const
    {
        const auto names = zt::list_dir(env->logs);
        return names.size() == 1 ? zt::read_file(env->logs + names[0]) : std::string("<no single log>");
    }
    std::vector<ft::Pkt> monitor() const { return ft::packets_of_file(monitor_path); }
};

// A listing row: the fetch count (five digits or more) and "NN/16 ".
constexpr const char *kListingRow = "<listing row>";

bool listing_row(const std::string &text, std::size_t pos)
{
    std::size_t digits = 0;
    while (pos + digits < text.size() && text[pos + digits] >= '0' && text[pos + digits] <= '9')
        ++digits;
    return digits >= 5 && text.compare(pos + digits, 1, " ") == 0 && text.compare(pos + digits + 3, 4, "/16 ") == 0;
}

std::size_t count_lines(const std::string &text, const std::string &head)
{
    std::size_t n = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        if (head == kListingRow ? listing_row(text, pos) : text.compare(pos, head.size(), head) == 0)
            ++n;
        const auto nl = text.find('\n', pos);
        if (nl == std::string::npos)
            break;
        pos = nl + 1;
    }
    return n;
}

std::unique_ptr<Interrupted> interrupt(const Plan &plan)
{
    using namespace std::chrono_literals;
    auto r = std::make_unique<Interrupted>();
    const std::string list = r->data.file("packets.list");
    r->sim_log = r->data.file("sim.log");
    std::vector<std::string> args{"--generate", std::to_string(plan.packets), "--packet-list", list, "--log", r->sim_log};
    args.insert(args.end(), plan.sim_args.begin(), plan.sim_args.end());
    zt::Sim sim = zt::start_sim(args);
    r->monitor_path = r->data.file("monitor.bin");
    zt::Sink sink = zt::start_sink(r->monitor_path, 10006, {"--once"});
    r->env = std::make_unique<zt::RunEnv>(sim.port);
    const std::string in = r->data.file("dialogue"), out = r->data.file("stdout");
    zt::write_file(in, plan.stdin_text);

    zt::Background prog("/bin/sh", ft::shell_args(plan.program, in, out), r->env->options());
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (count_lines(zt::read_file(out), plan.record_line) < plan.after_records &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    ::kill(prog.pid(), plan.sig);
    if (plan.second_sig != 0) {
        // The interruption line is written when the files are closed, just
        // before the wait for the server.
        while (prog.err().find("Run interrupted by") == std::string::npos &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(5ms);
        ::kill(prog.pid(), plan.second_sig);
    }
    r->status = prog.wait(60s);
    r->signal = prog.term_signal();
    r->err = prog.err();
    r->out = zt::read_file(out);
    if (sim.proc.wait(10s) < 0)
        sim.proc.stop();
    if (sink.proc.wait(10s) < 0)
        sink.proc.stop();

    r->listed = zt::read_packet_list(list);
    const std::size_t taken = count_lines(r->out, plan.record_line);
    EXPECT_GE(taken, plan.after_records);
    EXPECT_LE(taken, r->listed.size());  // equal when no delivery was on its way
    EXPECT_LT(r->listed.size(), plan.packets) << "the pass ended before the signal";
    r->listed.resize(std::min(taken, r->listed.size()));
    return r;
}

std::string line_of(int sig)
{
    const char *name = sig == SIGINT ? "SIGINT" : sig == SIGTERM ? "SIGTERM" : "SIGHUP";
    return std::string("Run interrupted by ") + name + "\n";
}

// What every interrupted run shows: the end by the signal, one interruption
// line on standard error and last in the run log, no receive error, and the
// close request the server received.
void expect_interrupted_end(const Interrupted &r, int sig, bool with_log = true)
{
    EXPECT_EQ(r.signal, sig) << r.err;
    EXPECT_EQ(count_lines(r.err, line_of(sig)), 1u) << r.err;
    EXPECT_EQ(r.err.find("Error"), std::string::npos) << r.err;
    if (with_log) {
        EXPECT_TRUE(r.run_log().ends_with(line_of(sig))) << r.run_log();
    }
    EXPECT_EQ(zt::pdus_of(zt::read_sim_log(r.sim_log), false, 3).size(), 1u) << "close request";
}

struct Signal {
    int sig;
    const char *name;
};
class Interrupt : public testing::TestWithParam<Signal> {};

TEST_P(Interrupt, MergeFilesExactlyWhatItListed)
{
    const auto r = interrupt({.sig = GetParam().sig});
    expect_interrupted_end(*r, GetParam().sig);
    const ft::Expected want = ft::merge_filing(r->listed);
    FT_EXPECT_FILED(*r, want);
    EXPECT_TRUE(ft::same_packets(r->monitor(), want.monitor));
    EXPECT_FALSE(want.xband.empty());
    EXPECT_EQ(r->out.find("Received connection close request"), std::string::npos);
}

// passfold files the status packets that repeat no count of their APID and
// the instrument packets (the generated pass sends them all on VCID 1, the
// housekeeping ones' gate is VCID 0), and dumps by the dump rules.
TEST_P(Interrupt, PassfoldFilesExactlyWhatItListed)
{
    const auto r = interrupt({.program = "passfold", .record_line = "recv_data[lg] = 2", .sig = GetParam().sig});
    expect_interrupted_end(*r, GetParam().sig);
    std::vector<ft::Pkt> sband;
    std::map<unsigned, long> previous{{0x5C4, -1}, {0x5C6, -1}, {0x5C8, -1}};
    for (const auto &p : r->listed) {
        const ft::Pkt k{p.length, p.fnv};
        if (previous.contains(p.apid) && previous[p.apid] != static_cast<long>(p.count)) {
            previous[p.apid] = static_cast<long>(p.count);
            sband.push_back(k);
        } else if (p.apid == 0x542 || p.apid == 0x5C2) {
            sband.push_back(k);
        }
    }
    EXPECT_TRUE(ft::same_packets(ft::filed(r->env->sband), sband));
    EXPECT_TRUE(ft::same_packets(ft::filed(r->env->dump), ft::merge_filing(r->listed).dump));
    EXPECT_TRUE(ft::same_packets(r->monitor(), sband));
}

// real on S-band: every status and housekeeping packet in its one S-band
// file, repeats included; the instrument APIDs are not routed.
TEST_P(Interrupt, RealFilesExactlyWhatItListed)
{
    zt::Dialogue d = ft::sband_only();
    d.older = true;
    d.sel1.vcid_mask = 0;  // every APID on every VCID
    // S-band only is a sixth of the pass: a longer pass, so that it cannot
    // end before the signal comes on a busy machine.
    const auto r = interrupt(
        {.program = "real", .stdin_text = zt::dialogue_text(d), .sig = GetParam().sig, .packets = 6 * kPass});
    expect_interrupted_end(*r, GetParam().sig);
    std::vector<ft::Pkt> sband;
    for (const auto &p : r->listed)
        if (p.apid == 0x5C4 || p.apid == 0x5C6 || p.apid == 0x5C8 || p.apid == 0x420 || p.apid == 0x428 ||
            p.apid == 0x440)
            sband.push_back({p.length, p.fnv});
    EXPECT_EQ(zt::list_dir(r->env->sband).size(), 1u);
    EXPECT_TRUE(ft::same_packets(ft::filed(r->env->sband), sband));
    EXPECT_TRUE(ft::same_packets(ft::filed(r->env->dump), ft::merge_filing(r->listed).dump));
}

INSTANTIATE_TEST_SUITE_P(BySignal, Interrupt,
                         testing::Values(Signal{SIGINT, "SIGINT"}, Signal{SIGTERM, "SIGTERM"}),
                         [](const testing::TestParamInfo<Signal> &i) { return std::string(i.param.name); });

// A server that never answers the close request: the end stops waiting for
// it (after its bound, or at a second signal) with everything filed.
TEST(InterruptSilentServer, TheEndStopsWaitingAndFilesEverything)
{
    for (const int second : {0, SIGINT}) {
        SCOPED_TRACE(second == 0 ? "no second signal" : "a second SIGINT");
        const auto r = interrupt({.sim_args = {"--silent-close"}, .second_sig = second});
        expect_interrupted_end(*r, SIGINT);
        const ft::Expected want = ft::merge_filing(r->listed);
        FT_EXPECT_FILED(*r, want);
    }
}

// A lost terminal (SIGHUP) ends the run the same way.
TEST(InterruptListing, BandfoldMidFilesItsGroupsWhole)
{
    // Rows, not lines that begin with "0": the fetch count reaches 10000 when
    // the signal comes late.
    const auto r = interrupt({.program = "bandfold_mid", .record_line = kListingRow, .sig = SIGHUP});
    expect_interrupted_end(*r, SIGHUP, false);
    EXPECT_TRUE(zt::list_dir(r->env->logs).empty());
    // Every mission-data packet listed is filed, in groups of whole packets.
    EXPECT_TRUE(ft::same_packets(ft::filed(r->env->xband), ft::merge_filing(r->listed).xband));
}

} // namespace
