// Faults of the status monitor, end to end through merge: a monitor that
// closes, one that stops reading for good, and one that stalls and then
// reads again. The run always completes and files everything; the monitor
// never holds it up for long, and what reaches the monitor is whole packets
// in their order, so its framing by CCSDS headers holds.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

#include "fault_chain.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// More than the monitor link's socket buffers hold on this system (its
// send buffer grows to 4 MB): a monitor that stops reading for longer than
// this much data has surely held up a sender that waits for it.
constexpr std::size_t kBeyondBuffers = 8u << 20;

// Bytes of the packets for the monitor (merge's rules) that the server has
// served so far, read from its packet list as it grows.
class ServedForMonitor {
public:
    explicit ServedForMonitor(std::string list) : list_(std::move(list)) {}
    // Reads only what the list gained since the last call, so that the
    // monitor notices soon enough on a busy machine.
    std::size_t bytes()
    {
        if (std::FILE *f = std::fopen(list_.c_str(), "rb")) {
            if (std::fseek(f, static_cast<long>(read_), SEEK_SET) == 0) {
                char buf[65536];
                for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) {
                    pending_.append(buf, n);
                    read_ += n;
                }
            }
            std::fclose(f);
        }
        std::size_t pos = 0;
        for (std::size_t nl; (nl = pending_.find('\n', pos)) != std::string::npos; pos = nl + 1) {
            unsigned delivery = 0, apid = 0, flags = 0, count = 0;
            std::size_t length = 0;
            if (std::sscanf(pending_.c_str() + pos, "%u %x %u %u %zu", &delivery, &apid, &flags, &count, &length) != 5)
                continue;
            const bool status_or_hk = apid == 0x5C4 || apid == 0x5C6 || apid == 0x5C8 || apid == 0x420 ||
                                      apid == 0x428 || apid == 0x440 || apid == 0x542 || apid == 0x5C2;
            if (status_or_hk || (apid == 0x320 && length != 64))
                bytes_ += length;
        }
        pending_.erase(0, pos);
        return bytes_;
    }

private:
    std::string list_;
    std::string pending_;  // a line not yet ended
    std::size_t read_ = 0, bytes_ = 0;
};

// A status monitor in the test process: accepts one connection on 10006,
// reads `first` bytes, then either closes the connection or stops reading
// until `resume()` holds and then reads on until the other end closes.
// Nothing it does lasts longer than a minute.
class TestMonitor {
public:
    TestMonitor(std::size_t first, std::function<bool()> resume = {})
    {
        ls_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int on = 1, small = 4096;
        setsockopt(ls_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        setsockopt(ls_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(10006);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        listening_ = bind(ls_, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 && listen(ls_, 1) == 0;
        if (listening_)
            thread_ = std::thread([this, first, resume = std::move(resume)] { serve(first, resume); });
    }
    ~TestMonitor()
    {
        if (thread_.joinable())
            thread_.join();
        close(ls_);
    }
    bool listening() const { return listening_; }
    bool resumed() const { return resumed_; }
    // Waits for the monitor to finish; then the bytes it read.
    std::string received()
    {
        if (thread_.joinable())
            thread_.join();
        return got_;
    }

private:
    // Reads until `limit` bytes in all, end of stream, or the deadline.
    void read_until(int c, std::size_t limit, Clock::time_point deadline)
    {
        char buf[65536];
        while (got_.size() < limit && Clock::now() < deadline) {
            pollfd p{c, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0)
                continue;
            const ssize_t n = recv(c, buf, std::min(sizeof buf, limit - got_.size()), 0);
            if (n <= 0)
                return;
            got_.append(buf, static_cast<std::size_t>(n));
        }
    }

    void serve(std::size_t first, const std::function<bool()> &resume)
    {
        const auto deadline = Clock::now() + 60s;
        pollfd lp{ls_, POLLIN, 0};
        if (poll(&lp, 1, 30000) <= 0)
            return;
        const int c = accept4(ls_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0)
            return;
        read_until(c, first, deadline);
        if (resume) {
            while (!resume() && Clock::now() < deadline)
                std::this_thread::sleep_for(50ms);
            resumed_ = Clock::now() < deadline;
            read_until(c, SIZE_MAX, deadline);
        }
        close(c);
    }

    int ls_ = -1;
    bool listening_ = false;
    bool resumed_ = false;
    std::string got_;
    std::thread thread_;
};

std::vector<ft::Pkt> packets_of(const std::string &s)
{
    return ft::packets_of({reinterpret_cast<const unsigned char *>(s.data()), s.size()});
}

// `got` is `want` with some packets left out, the rest in order.
testing::AssertionResult subsequence(const std::vector<ft::Pkt> &got, const std::vector<ft::Pkt> &want)
{
    std::size_t w = 0;
    for (std::size_t g = 0; g < got.size(); ++g) {
        while (w < want.size() && !(want[w] == got[g]))
            ++w;
        if (w == want.size())
            return testing::AssertionFailure() << "packet " << g << " of " << got.size() << " (" << got[g]
                                               << ") is not a forwarded packet in its order";
        ++w;
    }
    return testing::AssertionSuccess();
}

TEST(MonitorFault, ClosesDuringTheRun)
{
    TestMonitor monitor(8000);
    ASSERT_TRUE(monitor.listening());
    auto run = ft::run({.sim_args = {"--generate", "4000"}, .monitor = false});
    EXPECT_EQ(run->res.status, 0) << run->res.err;
    EXPECT_TRUE(run->res.err.ends_with("Exiting\n")) << run->res.err;
    const ft::Expected want = ft::merge_filing(run->served());
    FT_EXPECT_FILED(*run, want);
    const auto got = packets_of(monitor.received());
    EXPECT_TRUE(ft::packets_begin(got, want.monitor));
    EXPECT_LT(got.size(), want.monitor.size());
}

TEST(MonitorFault, StopsReadingForGood)
{
    // Without a limit on the waiting, merge would block on the monitor once
    // the link's buffers are full, until the server gave up on it: the run
    // would not end here at all.
    auto run = ft::run({.sim_args = {"--generate", "400000"},
                        .stdin_text = zt::dialogue_text(ft::sband_only()),
                        .sink_args = {"--stop-after", "1000", "--rcvbuf", "4096"},
                        .keep_stdout = false,
                        .timeout = 90s});
    EXPECT_FALSE(run->res.timed_out);
    EXPECT_EQ(run->res.status, 0) << run->res.err;
    const ft::Expected want = ft::merge_filing(run->served());
    ASSERT_GT(ft::bytes_of(want.monitor), kBeyondBuffers);
    FT_EXPECT_FILED(*run, want);
    EXPECT_EQ(zt::read_file(run->monitor_path).size(), 1000u);
    EXPECT_TRUE(ft::packets_begin(run->monitor(), want.monitor));
}

TEST(MonitorFault, StallsThenReadsAgain)
{
    // The monitor stops reading until far more has been served for it than
    // the link can buffer, then reads again while the pass goes on. Packets
    // are dropped for the monitor meanwhile, whole; the monitor gets the
    // packets again once it reads.
    zt::TempDir dir;
    const std::string list = dir.file("packets.list");
    ServedForMonitor served(list);
    std::size_t at_pause = 0;
    TestMonitor monitor(2000, [&] {
        if (at_pause == 0)
            at_pause = served.bytes() + 1;
        return served.bytes() >= at_pause + kBeyondBuffers;
    });
    ASSERT_TRUE(monitor.listening());
    auto run = ft::run({.sim_args = {"--generate", "1500000"},
                        .stdin_text = zt::dialogue_text(ft::sband_only()),
                        .monitor = false,
                        .keep_stdout = false,
                        .list_path = list,
                        .timeout = 90s});
    EXPECT_EQ(run->res.status, 0) << run->res.err;
    const ft::Expected want = ft::merge_filing(run->served());
    FT_EXPECT_FILED(*run, want);
    const auto got = packets_of(monitor.received());
    EXPECT_TRUE(monitor.resumed());
    EXPECT_TRUE(subsequence(got, want.monitor));
    EXPECT_LT(got.size(), want.monitor.size());
    ASSERT_FALSE(got.empty());
    // Packets reach the monitor again after the first one it lost. Whether
    // the very last packets of the pass reach it depends on how fast the
    // monitor drains the link once it reads again: on a busy machine the
    // budget may be spent by then, and those are dropped whole.
    std::size_t first_lost = 0;
    while (first_lost < got.size() && got[first_lost] == want.monitor[first_lost])
        ++first_lost;
    EXPECT_LT(first_lost, got.size()) << "nothing reached the monitor after its first lost packet";
}

} // namespace
