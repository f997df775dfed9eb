// The data request sent ahead, end to end, for every program that receives
// telemetry. The next request leaves as soon as a delivery has been read,
// so that the server prepares it while the program files the one in hand;
// on the wire nothing changes but timing.
//
// The wire order: the simulator's PDU log of a whole run, kinds and
// directions in order, equals what asking at the start of every receive
// gives: one data request per receive, the same sequence, none extra at the
// end (after the server's close request, with status inquiries among the
// deliveries, after a dropped connection).
//
// The signal table: a signal at each phase of the loop ends the run by that
// signal with the interruption line, and nothing the server served is lost:
// the delivery in hand is filed whole and the one already asked for is read
// and filed, so the packets filed (by hash) are the packets served.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <deque>
#include <thread>

#include "ZAK_all.h"
#include "fault_chain.h"

namespace {

using namespace std::chrono_literals;

struct Program {
    std::string name;
    std::string stdin_text;
};

void PrintTo(const Program &p, std::ostream *os)
{
    *os << p.name;
}

std::string real_dialogue()
{
    zt::Dialogue d = ft::sband_only();
    d.older = true;
    d.sel1.vcid_mask = 0;  // every APID on every VCID
    return zt::dialogue_text(d);
}

std::string older_dialogue()
{
    zt::Dialogue d = ft::all_bands();
    d.older = true;
    return zt::dialogue_text(d);
}

// Every program that receives telemetry, both library generations.
const std::vector<Program> &all_programs()
{
    static const std::vector<Program> programs{
        {"merge", ft::all_bands_text()},      {"merge_hk", ft::all_bands_text()},
        {"merge_brief", ft::all_bands_text()}, {"merge_seg", ft::all_bands_text()},
        {"merge_old", older_dialogue()},       {"passfold", ft::all_bands_text()},
        {"bandfold", ft::all_bands_text()},    {"bandfold_mid", ft::all_bands_text()},
        {"real", real_dialogue()},
    };
    return programs;
}

using Step = std::pair<bool, int>;  // sent by the server, PDU kind

std::vector<Step> steps_of(const std::vector<zt::Pdu> &log)
{
    std::vector<Step> v;
    for (const auto &p : log)
        v.emplace_back(p.sent, p.kind);
    return v;
}

std::string show(const std::vector<Step> &v)
{
    std::string s;
    for (const auto &[sent, kind] : v)
        s += (sent ? " >" : " <") + std::to_string(kind);
    return s;
}

// The simulator's log of a client that sends its data request at the start
// of every receive and ends at the server's close request, for a pass of
// `deliveries` data PDUs with a status inquiry before every `inquire_every`th
// answer (0: none; one is skipped while the last is unanswered). The
// simulator logs each PDU it reads, then what it sends in answer; its close
// request follows the last data PDU at once when that carried the last-data
// record (`close_with_last`), else answers the next request. The client
// takes one PDU per receive and answers an inquiry (kind 6) with a status
// report (kind 7) within that receive.
std::vector<Step> asking_each_receive(std::size_t deliveries, unsigned inquire_every, bool close_with_last)
{
    std::vector<Step> log;
    std::deque<int> to_client;
    std::size_t asked = 0, served = 0;
    bool finished = false, inquiry_open = false;
    const auto send = [&](int k) {
        log.emplace_back(true, k);
        to_client.push_back(k);
    };
    const auto server_reads = [&](int kind) {
        log.emplace_back(false, kind);
        if (kind == ZAK_PDU_OPEN_REQ)
            log.emplace_back(true, ZAK_PDU_OPEN_RSP);
        if (kind == ZAK_PDU_CLOSE_REQ)
            log.emplace_back(true, ZAK_PDU_CLOSE_RSP);
        if (kind == ZAK_PDU_STS_RPT)
            inquiry_open = false;
        if (kind != ZAK_PDU_DATA_REQ || finished)
            return;
        ++asked;
        if (inquire_every != 0 && asked % inquire_every == 0 && !inquiry_open) {
            send(ZAK_PDU_STS_INQ);
            inquiry_open = true;
        }
        if (served < deliveries) {
            send(ZAK_PDU_DATA);
            finished = ++served == deliveries && close_with_last;
        } else {
            finished = true;
        }
        if (finished)
            send(ZAK_PDU_CONN_CLOSE);
    };
    server_reads(ZAK_PDU_OPEN_REQ);
    for (;;) {
        server_reads(ZAK_PDU_DATA_REQ);
        const int got = to_client.front();
        to_client.pop_front();
        if (got == ZAK_PDU_STS_INQ)
            server_reads(ZAK_PDU_STS_RPT);
        if (got == ZAK_PDU_CONN_CLOSE)
            break;
    }
    server_reads(ZAK_PDU_CLOSE_REQ);
    return log;
}

// Whether the server's close request followed its last data PDU at once
// (that delivery carried the last-data record): the server's choice.
bool close_with_last(const std::vector<zt::Pdu> &log)
{
    for (std::size_t i = 1; i < log.size(); ++i)
        if (log[i].sent && log[i].kind == ZAK_PDU_CONN_CLOSE)
            return log[i - 1].sent && log[i - 1].kind == ZAK_PDU_DATA;
    return false;
}

std::size_t data_pdus(const std::vector<zt::Pdu> &log)
{
    return zt::pdus_of(log, true, ZAK_PDU_DATA).size();
}

class WireOrder : public testing::TestWithParam<Program> {};

TEST_P(WireOrder, SameSequenceAsAskingAtEachReceive)
{
    for (const unsigned inquire : {0u, 3u}) {
        SCOPED_TRACE(inquire == 0 ? "plain pass" : "a status inquiry before every third delivery");
        std::vector<std::string> sim{"--generate", "3000"};
        if (inquire != 0)
            sim.insert(sim.end(), {"--inquire-every", std::to_string(inquire)});
        const auto r = wr::run(
            {.program = GetParam().name, .sim_args = sim, .stdin_text = GetParam().stdin_text, .keep_stdout = false});
        EXPECT_EQ(r->res.status, 0) << r->res.err;
        const auto log = r->sim_pdus();
        ASSERT_GT(data_pdus(log), 10u);
        const auto want = asking_each_receive(data_pdus(log), inquire, close_with_last(log));
        EXPECT_EQ(steps_of(log), want) << "got: " << show(steps_of(log)) << "\nwant:" << show(want);
    }
}

// A connection dropped after a delivery: the request for the next one (the
// program's next receive) is the last PDU; the run ends as a failed receive.
TEST_P(WireOrder, NothingAfterTheRequestThatFollowsADrop)
{
    const auto r = wr::run({.program = GetParam().name,
                            .sim_args = {"--generate", "3000", "--drop-after", "12"},
                            .stdin_text = GetParam().stdin_text,
                            .keep_stdout = false});
    EXPECT_NE(r->res.status, 0);
    EXPECT_NE(r->res.err.find("ZAK_tlm_recv() Error"), std::string::npos) << r->res.err;
    const auto log = r->sim_pdus();
    ASSERT_EQ(data_pdus(log), 12u);
    auto want = asking_each_receive(12, 0, false);
    want.resize(want.size() - 4);  // no close request from the server, none from the client
    EXPECT_EQ(steps_of(log), want) << "got: " << show(steps_of(log));
}

INSTANTIATE_TEST_SUITE_P(Programs, WireOrder, testing::ValuesIn(all_programs()),
                         [](const testing::TestParamInfo<Program> &i) { return i.param.name; });

// ---------------------------------------------------------------------------
// The signal table.

enum class Phase {
    filing,       // standard output held full: in the walk or the settle, the next delivery asked for
    held_wait,    // waiting for an answer the server is slow to give (it is stopped, then goes on)
    silent_wait,  // waiting on a server gone silent: its answer never comes
    close,        // after the server's close request, its close response never comes
};

const char *phase_name(Phase p)
{
    switch (p) {
    case Phase::filing: return "filing";
    case Phase::held_wait: return "held_wait";
    case Phase::silent_wait: return "silent_wait";
    case Phase::close: return "close";
    }
    return "?";
}

struct SignalCase {
    Program program;
    Phase phase;
    int sig;
};

void PrintTo(const SignalCase &c, std::ostream *os)
{
    *os << c.program.name << " " << phase_name(c.phase) << " " << c.sig;
}

std::string signal_line(int sig)
{
    const char *name = sig == SIGINT ? "SIGINT" : sig == SIGTERM ? "SIGTERM" : "SIGHUP";
    return std::string("Run interrupted by ") + name + "\n";
}

template <class Cond>
bool wait_for(Cond &&cond, std::chrono::seconds limit = 60s)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!cond()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// The reading end of a FIFO that the program's standard output goes to: the
// test reads it, or stops reading so that the program's writes block.
class HeldOutput {
public:
    explicit HeldOutput(std::string path) : path_(std::move(path))
    {
        EXPECT_EQ(::mkfifo(path_.c_str(), 0600), 0);
        fd_ = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK);
    }
    ~HeldOutput()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    HeldOutput(const HeldOutput &) = delete;
    HeldOutput &operator=(const HeldOutput &) = delete;

    // Reads what is there, waiting at most `ms`; false at the end of the stream.
    bool read_some(int ms = 20)
    {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0)
            return true;
        std::array<char, 65536> buf{};
        const ssize_t n = ::read(fd_, buf.data(), buf.size());
        if (n > 0)
            text.append(buf.data(), static_cast<std::size_t>(n));
        return n != 0 || !writer_seen_;
    }
    void writer_seen() { writer_seen_ = true; }
    void read_to_end()
    {
        while (read_some(100)) {
        }
    }

    std::string text;

private:
    std::string path_;
    int fd_ = -1;
    bool writer_seen_ = false;
};

std::size_t listed_records(const std::string &program, const std::string &out)
{
    const std::string head = program == "passfold" ? "recv_data[lg] = 2" : "Data [";
    std::size_t n = 0;
    for (const auto &l : zt::split_lines(out))
        n += l.rfind(head, 0) == 0;
    return n;
}

// Everything served is filed: merge and real by their routing rules,
// passfold's and bandfold's archives hold what they must of every served
// packet, and the programs that list a line per record listed each.
void expect_nothing_lost(const wr::Run &r, const std::string &out, const std::vector<zt::ListedPacket> &served)
{
    for (const std::string &dir : {r.env->sband, r.env->xband, r.env->dump})
        EXPECT_TRUE(ft::whole_packets(dir)) << dir;
    const ft::Expected merged = ft::merge_filing(served);
    if (r.program == "merge") {
        FT_EXPECT_FILED(r, merged);
    } else if (r.program == "bandfold") {
        EXPECT_TRUE(ft::same_packets(ft::filed(r.env->xband), merged.xband));
    } else {
        EXPECT_TRUE(ft::same_packets(ft::filed(r.env->dump), merged.dump));
    }
    if (r.program != "bandfold") {
        EXPECT_EQ(listed_records(r.program, out), served.size());
    }
}

class SignalTable : public testing::TestWithParam<SignalCase> {};

TEST_P(SignalTable, EndsByTheSignalWithEverythingServedFiled)
{
    const SignalCase c = GetParam();
    zt::TempDir scratch;
    const std::string fifo = scratch.file("stdout");
    std::vector<std::string> sim{"--generate", "1000000"};
    if (c.phase == Phase::silent_wait)
        sim = {"--generate", "20000", "--silent-after", "8"};
    if (c.phase == Phase::close)
        sim = {"--generate", "3000", "--silent-close"};
    auto r = wr::start(
        {.program = c.program.name, .sim_args = sim, .stdin_text = c.program.stdin_text, .stdout_path = fifo});
    HeldOutput out(fifo);
    zt::Background prog("/bin/sh", r->command(), r->options());
    out.writer_seen();
    const auto listed = [&] {
        out.read_some(5);
        return listed_records(c.program.name, out.text);
    };
    const auto requests_after_last_delivery = [&] {
        std::size_t n = 0;
        for (const auto &p : r->sim_pdus())
            n = p.sent && p.kind == ZAK_PDU_DATA ? 0 : n + (!p.sent && p.kind == ZAK_PDU_DATA_REQ);
        return n;
    };

    switch (c.phase) {
    case Phase::filing:
        ASSERT_TRUE(wait_for([&] { return out.text.size() > 200000 || (listed(), false); }));
        std::this_thread::sleep_for(300ms);  // unread: the program's next write blocks
        ::kill(prog.pid(), c.sig);
        std::this_thread::sleep_for(200ms);
        break;
    case Phase::held_wait: {
        ASSERT_TRUE(wait_for([&] { return out.text.size() > 200000 || (listed(), false); }));
        ::kill(r->sim->proc.pid(), SIGSTOP);
        // The program files what it has and waits for the delivery it asked for.
        std::size_t before = 0;
        ASSERT_TRUE(wait_for([&] {
            const std::size_t now = (out.read_some(200), out.text.size());
            return std::exchange(before, now) == now;
        }));
        ::kill(prog.pid(), c.sig);
        std::this_thread::sleep_for(300ms);
        ::kill(r->sim->proc.pid(), SIGCONT);
        break;
    }
    case Phase::silent_wait:
        ASSERT_TRUE(wait_for([&] { return listed(), requests_after_last_delivery() >= 2; }));
        ::kill(prog.pid(), c.sig);
        break;
    case Phase::close:
        ASSERT_TRUE(wait_for([&] { return listed(), prog.err().find("Received connection close request") != std::string::npos; }));
        std::this_thread::sleep_for(300ms);
        ::kill(prog.pid(), c.sig);
        break;
    }
    out.read_to_end();
    prog.wait(60s);
    EXPECT_EQ(prog.term_signal(), c.sig) << prog.err();
    r->finish();

    const std::string err = prog.err();
    EXPECT_NE(err.find(signal_line(c.sig)), std::string::npos) << err;
    EXPECT_EQ(err.find("Error"), std::string::npos) << err;
    const auto log = r->sim_pdus();
    EXPECT_EQ(zt::pdus_of(log, false, ZAK_PDU_CLOSE_REQ).size(), 1u) << "the close request";
    // Every data request was answered (but the repeated ones of a silent
    // wait); once the server asks to close, it answers none.
    if (c.phase != Phase::silent_wait) {
        std::size_t unanswered = 0;
        for (const auto &p : log) {
            if (p.sent && p.kind == ZAK_PDU_CONN_CLOSE)
                break;
            unanswered = p.sent && p.kind == ZAK_PDU_DATA ? 0 : unanswered + (!p.sent && p.kind == ZAK_PDU_DATA_REQ);
        }
        EXPECT_EQ(unanswered, 0u) << "a delivery asked for and never read";
    }
    const auto served = r->served();
    if (c.phase != Phase::close) {
        EXPECT_LT(served.size(), 1000000u) << "the pass ended before the signal";
    }
    expect_nothing_lost(*r, out.text, served);
}

std::vector<SignalCase> signal_cases()
{
    const std::vector<Program> programs{all_programs()[0], all_programs()[5], all_programs()[6], all_programs()[8]};
    const std::array<int, 3> signals{SIGINT, SIGTERM, SIGHUP};
    std::vector<SignalCase> cases;
    std::size_t i = 0;
    for (const Phase phase : {Phase::filing, Phase::held_wait, Phase::silent_wait, Phase::close})
        for (const Program &p : programs)
            cases.push_back({p, phase, signals[i++ % signals.size()]});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Phases, SignalTable, testing::ValuesIn(signal_cases()),
                         [](const testing::TestParamInfo<SignalCase> &i) {
                             const int s = i.param.sig;
                             return i.param.program.name + "_" + phase_name(i.param.phase) + "_" +
                                    (s == SIGINT ? "SIGINT" : s == SIGTERM ? "SIGTERM" : "SIGHUP");
                         });

} // namespace
