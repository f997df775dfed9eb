// A server that goes quiet: one that stops sending in the middle of a pass,
// and one that never answers the close request.
//
// A silent pass is waited on (the data request is repeated after every
// empty wait, for as long as the server keeps the connection), and
// everything received is written out while the line is idle: a run killed
// then (SIGKILL, which nothing can catch) has lost nothing it received.
//
// A signal that comes after the server's close request, while the close is
// being sent or answered, ends the run by that signal with the interruption
// line, never as a failed close; the wait for a server that does not answer
// is bounded.
#include <csignal>
#include <thread>

#include "fault_chain.h"

namespace {

using namespace std::chrono_literals;

std::size_t lines_starting(const std::string &text, const std::string &head)
{
    std::size_t n = 0;
    for (const auto &l : zt::split_lines(text))
        n += l.rfind(head, 0) == 0;
    return n;
}

// The line each program lists a data record with.
std::string record_line(const std::string &program)
{
    return program == "passfold" ? "recv_data[lg] = 2" : program.starts_with("bandfold") ? "" : "Data [";
}

struct Program {
    std::string name;
    std::string stdin_text;
};

std::string real_dialogue()
{
    zt::Dialogue d = ft::sband_only();
    d.older = true;
    d.sel1.vcid_mask = 0;  // every APID on every VCID
    return zt::dialogue_text(d);
}

void PrintTo(const Program &p, std::ostream *os)
{
    *os << p.name;
}

const auto kPrograms = testing::Values(Program{"merge", ft::all_bands_text()}, Program{"passfold", ft::all_bands_text()},
                                       Program{"bandfold", ft::all_bands_text()}, Program{"real", real_dialogue()});
const auto kName = [](const testing::TestParamInfo<Program> &i) { return i.param.name; };

// What each program must have filed of the served packets: merge by its
// routing rules; the others at least whole packets, each of them served.
void expect_filed(const wr::Run &r, const std::vector<zt::ListedPacket> &served)
{
    for (const std::string &dir : {r.env->sband, r.env->xband, r.env->dump})
        EXPECT_TRUE(ft::whole_packets(dir)) << dir;
    if (r.program == "merge") {
        const ft::Expected want = ft::merge_filing(served);
        FT_EXPECT_FILED(r, want);
    } else if (r.program == "bandfold") {
        EXPECT_TRUE(ft::same_packets(ft::filed(r.env->xband), ft::merge_filing(served).xband));
    }
}

// Waits (at most 30 s) until cond() holds.
template <class Cond>
bool wait_for(Cond &&cond)
{
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!cond()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

class SilentMidPass : public testing::TestWithParam<Program> {};

// The server sends five deliveries and then nothing, keeping the
// connection. Once it has had several repeated data requests, the program
// is killed: every record received is listed, and every packet filed.
TEST_P(SilentMidPass, AKilledRunHasWrittenOutWhatItReceived)
{
    constexpr std::size_t kDeliveries = 5;
    constexpr std::size_t kRepeats = 4;  // data requests after the last delivery
    auto r = wr::start({.program = GetParam().name,
                        .sim_args = {"--generate", "2000", "--silent-after", std::to_string(kDeliveries)},
                        .stdin_text = GetParam().stdin_text});
    zt::Background prog("/bin/sh", r->command(), r->options());
    const auto repeats = [&] {
        const auto pdus = r->sim_pdus();
        std::size_t deliveries = 0, requests = 0;
        for (const auto &p : pdus) {
            if (p.sent && p.kind == 0) {
                ++deliveries;
                requests = 0;
            } else if (!p.sent && p.kind == 5) {
                ++requests;
            }
        }
        return deliveries == kDeliveries ? requests : 0;
    };
    ASSERT_TRUE(wait_for([&] { return repeats() >= kRepeats; })) << prog.err();
    ::kill(prog.pid(), SIGKILL);
    prog.wait(10s);
    ASSERT_EQ(prog.term_signal(), SIGKILL);
    r->finish();

    const auto served = r->served();
    ASSERT_EQ(served.empty() ? 0u : served.back().delivery, kDeliveries);
    expect_filed(*r, served);
    const std::string out = r->out();
    EXPECT_TRUE(out.ends_with("\n")) << "the listing ends inside a line";
    if (const std::string head = record_line(r->program); !head.empty()) {
        EXPECT_EQ(lines_starting(out, head), served.size());
    }
    // The run log holds every archive file started (merge and real name
    // them; passfold gives each S-band file's first packet).
    if (r->program == "merge" || r->program == "real") {
        const std::string log = r->run_log();
        for (const auto &name : zt::list_dir(r->env->xband))
            EXPECT_NE(log.find(name), std::string::npos) << name << " not in the run log:\n" << log;
        EXPECT_NE(log.find("First packet"), std::string::npos) << log;
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, SilentMidPass, kPrograms, kName);

enum class When { before_send, in_wait };

struct LateSignal {
    Program program;
    When when;
    int sig;
};

void PrintTo(const LateSignal &s, std::ostream *os)
{
    *os << s.program.name << (s.when == When::in_wait ? " in the close wait" : " before the close request")
        << " signal " << s.sig;
}

class SignalAtClose : public testing::TestWithParam<LateSignal> {};

// The whole pass is served and the server asks to close; the program's
// close request is never answered. A signal just as the program announces
// the close request (before or while it sends its own), or half a second
// into the wait for the answer, ends the run by that signal with the
// interruption line, the close request sent, and everything filed.
TEST_P(SignalAtClose, EndsByTheSignalNotAsAFailedClose)
{
    const LateSignal s = GetParam();
    auto r = wr::start({.program = s.program.name,
                        .sim_args = {"--generate", "2000", "--silent-close"},
                        .stdin_text = s.program.stdin_text});
    zt::Background prog("/bin/sh", r->command(), r->options());
    ASSERT_TRUE(wait_for([&] { return prog.err().find("Received connection close request \n") != std::string::npos; }))
        << prog.err();
    if (s.when == When::in_wait)
        std::this_thread::sleep_for(500ms);
    ::kill(prog.pid(), s.sig);
    // TIME1 (10 s) would end an unbounded wait with a time-out.
    prog.wait(30s);
    const std::string err = prog.err();
    r->finish();

    EXPECT_EQ(prog.term_signal(), s.sig) << err;
    const std::string line = std::string("Run interrupted by ") + (s.sig == SIGINT ? "SIGINT" : "SIGTERM") + "\n";
    EXPECT_TRUE(err.ends_with(line)) << err;
    EXPECT_EQ(err.find("Error"), std::string::npos) << err;
    EXPECT_EQ(err.find("Exiting"), std::string::npos) << err;
    if (r->program != "bandfold") {
        EXPECT_TRUE(r->run_log().ends_with(line)) << r->run_log();
    }
    EXPECT_EQ(zt::pdus_of(r->sim_pdus(), false, 3).size(), 1u) << "close request";
    expect_filed(*r, r->served());
}

INSTANTIATE_TEST_SUITE_P(
    Programs, SignalAtClose,
    testing::Values(LateSignal{{"merge", ft::all_bands_text()}, When::in_wait, SIGTERM},
                    LateSignal{{"merge", ft::all_bands_text()}, When::before_send, SIGINT},
                    LateSignal{{"passfold", ft::all_bands_text()}, When::in_wait, SIGINT},
                    LateSignal{{"bandfold", ft::all_bands_text()}, When::in_wait, SIGTERM},
                    LateSignal{{"real", real_dialogue()}, When::in_wait, SIGTERM},
                    LateSignal{{"real", real_dialogue()}, When::before_send, SIGTERM}),
    [](const testing::TestParamInfo<LateSignal> &i) {
        return i.param.program.name + (i.param.when == When::in_wait ? "_InWait" : "_BeforeSend") +
               (i.param.sig == SIGINT ? "_SIGINT" : "_SIGTERM");
    });

} // namespace
