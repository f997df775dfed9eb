// How a program is started: by a careless launcher with standard input,
// output or error closed, and under a file-size limit.
//
// A descriptor left closed must not be taken by the first file or socket
// the program opens: the listing would go into the monitor's packet stream,
// the run log or the telemetry socket. Every stream is checked from the
// outside by an independent packet walk: the archives, the monitor's
// capture, and the PDUs the server received. A file-size limit (ulimit -f)
// must not kill the run: the write past it fails, the file is cut back to
// whole packets, and the run goes on to its end with status 3.
#include <unistd.h>

#include <set>

#include "fault_chain.h"

namespace {

using namespace std::chrono_literals;

enum class Closed { input, output, error };

struct Start {
    std::string program;
    Closed closed;
    bool monitor;
};

void PrintTo(const Start &s, std::ostream *os)
{
    *os << s.program << (s.closed == Closed::input ? " <&-" : s.closed == Closed::output ? " >&-" : " 2>&-")
        << (s.monitor ? " with" : " without") << " a monitor";
}

// The program through the shell with one standard descriptor closed.
std::vector<std::string> command_closing(const wr::Run &r, Closed c)
{
    const char *line = c == Closed::input    ? "exec \"$0\" <&- >\"$2\""
                       : c == Closed::output ? "exec \"$0\" <\"$1\" >&-"
                                             : "exec \"$0\" <\"$1\" >\"$2\" 2>&-";
    return {"-c", line, zt::bin(r.program), r.in_path, r.out_path};
}

// `got` is `all` with some packets left out, in order: nothing in it that
// was not served, nothing torn, nothing twice.
testing::AssertionResult picked_from(const std::vector<ft::Pkt> &got, const std::vector<ft::Pkt> &all)
{
    std::size_t i = 0;
    for (std::size_t g = 0; g < got.size(); ++g) {
        while (i < all.size() && !(all[i] == got[g]))
            ++i;
        if (i == all.size())
            return testing::AssertionFailure() << "packet " << g << " of " << got.size() << " (" << got[g]
                                               << ") was not served, or not there";
        ++i;
    }
    return testing::AssertionSuccess();
}

std::vector<ft::Pkt> served_packets(const wr::Run &r)
{
    std::vector<ft::Pkt> v;
    for (const auto &p : r.served())
        v.push_back({p.length, p.fnv});
    return v;
}

// Only the PDUs of a session came to the server: the open request, data
// requests and one close request (status reports and acknowledgements
// where the server asks for them), nothing else.
testing::AssertionResult only_session_pdus(const wr::Run &r)
{
    // open request 1, close request 3, data request 5, status report 7,
    // data acknowledgement 16
    const std::set<int> kinds{1, 3, 5, 7, 16};
    std::size_t closes = 0;
    for (const auto &p : r.sim_pdus()) {
        if (p.sent)
            continue;
        if (!kinds.contains(p.kind) || p.len > 1024)
            return testing::AssertionFailure() << "the server received a PDU of kind " << p.kind << ", "
                                               << p.len << " bytes";
        closes += p.kind == 3;
    }
    if (closes != 1)
        return testing::AssertionFailure() << closes << " close requests";
    return testing::AssertionSuccess();
}

constexpr const char *kOutputFailed =
    "Run ended with output failures: 0 packets could not be filed; failed: standard output\n";

class ClosedAtStart : public testing::TestWithParam<Start> {};

TEST_P(ClosedAtStart, EveryStreamKeepsItsOwnBytes)
{
    const Start s = GetParam();
    // real takes S-band only, with its own dialogue layout.
    zt::Dialogue d = s.program == "real" ? ft::sband_only() : ft::all_bands();
    d.older = s.program == "real";
    d.sel1.vcid_mask = s.program == "real" ? 0 : d.sel1.vcid_mask;
    auto r = wr::start({.program = s.program,
                        .sim_args = {"--generate", "3000"},
                        .stdin_text = zt::dialogue_text(d),
                        .monitor = s.monitor,
                        .server = s.closed != Closed::input,
                        .timeout = std::chrono::seconds(60)});
    r->res = zt::run("/bin/sh", command_closing(*r, s.closed), r->options());
    r->finish();
    const std::string out = zt::read_file(r->out_path);
    ASSERT_FALSE(r->res.timed_out) << r->res.err;
    ASSERT_EQ(r->res.signal, 0);

    if (s.closed == Closed::input) {
        // Nothing to answer with: the dialogue ends at once with an input
        // error, as on an empty answer file, and nothing reaches the
        // monitor (the dialogue does not read the monitor link).
        EXPECT_EQ(r->res.status, 252) << r->res.err;
        EXPECT_TRUE(out.ends_with("** input error\n")) << out;
        EXPECT_EQ(r->monitor(), "");
        return;
    }

    EXPECT_EQ(r->res.status, s.closed == Closed::output ? 3 : 0) << r->res.err;
    EXPECT_TRUE(only_session_pdus(*r));
    const std::vector<ft::Pkt> served = served_packets(*r);
    ASSERT_FALSE(served.empty());
    for (const std::string &dir : {r->env->sband, r->env->xband, r->env->dump}) {
        EXPECT_TRUE(ft::whole_packets(dir)) << dir;
        EXPECT_TRUE(picked_from(ft::filed(dir), served)) << dir;
    }
    EXPECT_TRUE(picked_from(ft::monitor_packets(*r), served)) << "monitor";
    if (s.program == "merge") {
        const ft::Expected want = ft::merge_filing(r->served());
        FT_EXPECT_FILED(*r, want);
        if (s.monitor) {
            EXPECT_TRUE(ft::same_packets(ft::monitor_packets(*r), want.monitor));
        }
    }
    if (s.program == "bandfold") {
        EXPECT_TRUE(ft::same_packets(ft::filed(r->env->xband), ft::merge_filing(r->served()).xband));
        EXPECT_EQ(r->monitor(), "");  // bandfold makes the link and sends nothing
    }
    const auto logs = zt::list_dir(r->env->logs);
    for (const auto &name : logs) {
        // The run log holds its own lines only, never the listing.
        const std::string log = zt::read_file(r->env->logs + name);
        EXPECT_EQ(log.find("Data ["), std::string::npos) << log.substr(0, 2000);
        EXPECT_EQ(log.find("recv_data"), std::string::npos) << log.substr(0, 2000);
        EXPECT_EQ(log.find("FILENAME = "), std::string::npos) << log.substr(0, 2000);
        if (s.closed == Closed::output) {
            EXPECT_TRUE(log.ends_with(kOutputFailed)) << log.substr(log.size() > 500 ? log.size() - 500 : 0);
        }
    }
    if (s.closed == Closed::output) {
        EXPECT_EQ(out, "");
        EXPECT_NE(r->res.err.find(kOutputFailed), std::string::npos) << r->res.err;
    } else {
        // Standard error closed: the listing is whole, and ends as a run does.
        EXPECT_NE(out.find("Received connection close request \n"), std::string::npos);
        if (s.program == "merge") {
            std::size_t lines = 0;
            for (const auto &l : zt::split_lines(out))
                lines += l.rfind("Data [", 0) == 0;
            EXPECT_EQ(lines, served.size());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Launchers, ClosedAtStart,
    testing::Values(Start{"merge", Closed::input, true}, Start{"merge", Closed::input, false},
                    Start{"merge", Closed::output, true}, Start{"merge", Closed::output, false},
                    Start{"merge", Closed::error, true}, Start{"merge", Closed::error, false},
                    Start{"bandfold", Closed::output, true}, Start{"bandfold", Closed::output, false},
                    Start{"bandfold", Closed::error, true}, Start{"bandfold", Closed::error, false},
                    Start{"passfold", Closed::output, false}, Start{"real", Closed::error, true}),
    [](const testing::TestParamInfo<Start> &i) {
        const Start &s = i.param;
        return s.program + (s.closed == Closed::input ? "_stdin" : s.closed == Closed::output ? "_stdout" : "_stderr") +
               (s.monitor ? "_monitor" : "_alone");
    });

// Under `ulimit -f`, the first archive write past the limit fails (the
// process is not killed): each file that reached the limit is cut back to
// its last whole packet and reported once, on standard error and in the run
// log; the other files keep filing; the end says how many packets could not
// be filed, and the status is 3.
TEST(FileSizeLimit, FilesEndWholeAndTheRunGoesToItsEnd)
{
    constexpr std::size_t kLimitBlocks = 150;  // of 1,024 bytes, as ulimit -f counts
    constexpr std::size_t kLimit = kLimitBlocks * 1024;
    auto r = wr::start({.sim_args = {"--generate", "20000"}, .stdin_text = ft::all_bands_text(), .keep_stdout = false});
    // bash: its ulimit -f counts 1,024-byte blocks (some shells count 512).
    const std::string line = "ulimit -f " + std::to_string(kLimitBlocks) + " && exec \"$0\" <\"$1\" >\"$2\"";
    r->res = zt::run("/bin/bash", {"-c", line, zt::bin(r->program), r->in_path, r->out_path}, r->options());
    r->finish();
    ASSERT_EQ(r->res.signal, 0) << r->res.err;
    EXPECT_EQ(r->res.status, 3) << r->res.err;

    const ft::Expected want = ft::merge_filing(r->served());
    std::size_t due = 0, filed = 0, cut_files = 0;
    for (const auto &[dir, kind] : {std::pair{r->env->sband, &want.sband}, std::pair{r->env->xband, &want.xband},
                                    std::pair{r->env->dump, &want.dump}}) {
        EXPECT_TRUE(ft::whole_packets(dir)) << dir;
        const auto got = ft::filed(dir);
        EXPECT_TRUE(picked_from(got, *kind)) << dir;
        due += kind->size();
        filed += got.size();
        for (const auto &name : zt::list_dir(dir)) {
            const auto size = zt::read_file(dir + name).size();
            EXPECT_LE(size, kLimit) << name;
            const std::string error = "Archive write error: " + dir + name + ": File too large\n";
            const auto at = r->res.err.find(error);
            const bool reported = at != std::string::npos;
            // Reported once per file.
            if (reported) {
                EXPECT_EQ(r->res.err.find(error, at + 1), std::string::npos) << name;
                ++cut_files;
                EXPECT_NE(r->run_log().find(error), std::string::npos) << name;
            }
        }
    }
    EXPECT_GT(cut_files, 0u) << "no file reached the limit: a longer pass is needed";
    EXPECT_LT(filed, due);
    const std::string summary = "Run ended with output failures: " + std::to_string(due - filed) +
                                " packets could not be filed; failed: ";
    EXPECT_NE(r->res.err.find(summary), std::string::npos) << r->res.err.substr(0, 3000);
    EXPECT_NE(r->run_log().find(summary), std::string::npos);
    EXPECT_NE(r->run_log().find("Last packet "), std::string::npos);
    EXPECT_TRUE(only_session_pdus(*r));
}

} // namespace
