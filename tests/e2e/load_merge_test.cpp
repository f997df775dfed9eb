// Nothing lost under load: a long generated pass, with status inquiries and
// out-of-sequence data PDUs among the deliveries, through merge with its
// standard output to /dev/null. Every packet that the routing rules file is
// in the archives exactly once, in order and byte for byte, and the monitor
// received exactly the forwarded packets.
//
// ZAK_LOAD_PACKETS sets the length of the pass. Default 1,000,000 (about a
// minute here); in CI (CI set) 250,000, to keep the suite within its budget
// on two cores; a sanitizer build, where everything runs several times
// slower, takes a tenth of those.
#include <cstdlib>
#include <string>

#include "fault_chain.h"

namespace {

using namespace std::chrono_literals;

std::size_t pass_length()
{
    if (const char *v = std::getenv("ZAK_LOAD_PACKETS"); v != nullptr && *v != '\0')
        return std::stoul(v);
    const std::size_t n = std::getenv("CI") != nullptr ? 250000 : 1000000;
#if defined(__SANITIZE_ADDRESS__)
    return n / 10;
#else
    return n;
#endif
}

TEST(Load, MergeFilesAndForwardsEveryPacketExactlyOnce)
{
    const std::size_t n = pass_length();
    auto run = wr::run({.sim_args = {"--generate", std::to_string(n), "--inquire-every", "5",
                                     "--out-of-seq-every", "50"},
                        .stdin_text = ft::all_bands_text(),
                        .keep_stdout = false,
                        .timeout = 600s});
    ASSERT_EQ(run->res.status, 0) << run->res.err.substr(run->res.err.size() > 2000 ? run->res.err.size() - 2000 : 0);
    EXPECT_TRUE(run->res.err.ends_with("Exiting\n"));

    const auto served = run->served();
    ASSERT_EQ(served.size(), n);
    const ft::Expected want = ft::merge_filing(served);
    FT_EXPECT_FILED(*run, want);
    EXPECT_TRUE(ft::same_packets(ft::monitor_packets(*run), want.monitor)) << "monitor";

    // The pass held what it was meant to: every family, repeats, status
    // inquiries (each answered) ...
    EXPECT_GT(want.sband.size(), n / 16);
    EXPECT_GT(want.xband.size(), n / 2);
    EXPECT_GT(want.dump.size(), n / 500);
    EXPECT_GT(want.monitor.size(), want.sband.size());
    const auto pdus = zt::read_sim_log(run->data.file("sim.log"));
    const auto data = zt::pdus_of(pdus, true, 0);
    const auto inquiries = zt::pdus_of(pdus, true, 6).size();
    EXPECT_GT(inquiries, 0u);  // the server skips one while the last is unanswered
    EXPECT_EQ(zt::pdus_of(pdus, false, 7).size(), inquiries);
    // ... and data PDUs out of sequence: a send count that does not follow on.
    std::size_t gaps = 0;
    for (std::size_t i = 1; i < data.size(); ++i)
        if (data[i].seq != data[i - 1].seq + data[i].rec)
            ++gaps;
    EXPECT_GE(gaps, data.size() / 50);

    std::printf("load: %zu packets served; filed %zu S-band, %zu X-band, %zu dump; %zu forwarded\n", n,
                want.sband.size(), want.xband.size(), want.dump.size(), want.monitor.size());
}

} // namespace
