// gaugeview_sink: what it captures from its connections, how it stalls on
// request, how it ends, and its per-APID report of a capture file.
#include "chain.h"
#include "process.h"
#include "records.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

namespace {

using zt::Bytes;

// Loops because send may take only part of the buffer. A failed ASSERT_GT returns from this helper
// alone, so the calling test carries on with its failure recorded.
void send_all(int fd, const Bytes &b)
{
    std::size_t off = 0;
    while (off < b.size()) {
        // MSG_NOSIGNAL turns a connection closed by the sink into a failed send; without it
        // SIGPIPE could end the whole test process.
        ssize_t w = send(fd, b.data() + off, b.size() - off, MSG_NOSIGNAL);
        ASSERT_GT(w, 0);
        off += static_cast<std::size_t>(w);
    }
}

// Built from the iterator range, so zero bytes inside a packet are kept.
std::string as_text(const Bytes &b) { return std::string(b.begin(), b.end()); }

// Waits until `path` holds `size` bytes (or 5 s passed); returns its size.
std::uintmax_t wait_size(const std::string &path, std::uintmax_t size)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::error_code ec;
    while (std::chrono::steady_clock::now() < until && std::filesystem::file_size(path, ec) < size)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Measured again after the loop, so the caller compares the actual size, whether the wait
    // succeeded, timed out or the file grew past `size`.
    return std::filesystem::file_size(path, ec);
}

TEST(GaugeviewSink, AppendsEveryByteOfConnectionsOneAfterAnother)
{
    zt::TempDir dir;
    const std::string out = dir.file("monitor.bin");
    // These four bytes must survive: they show that the sink appends rather than truncates, and
    // they are the 4 in the expected size below.
    zt::write_file(out, "old:");
    auto sink = zt::start_sink(out, zt::private_net() ? 10006 : 0);
    if (zt::private_net()) {
        EXPECT_EQ(sink.port, 10006);
    }
    const Bytes a = zt::cat({zt::packet({.apid = 0x5C4, .count = 1}), zt::dump_packet({})});
    const Bytes b = zt::packet({.apid = 0x420, .length = 70000 - 65536});
    // Each connection is closed before the next one opens, so the file must hold a's bytes and
    // then b's.
    for (const Bytes *part : {&a, &b}) {
        int fd = zt::connect_to(sink.port);
        ASSERT_GE(fd, 0);
        send_all(fd, *part);
        close(fd);
    }
    // close() can return before the sink has read everything, so the size is awaited before the
    // sink is stopped.
    EXPECT_EQ(wait_size(out, 4 + a.size() + b.size()), 4 + a.size() + b.size());
    EXPECT_EQ(sink.proc.stop(), 0); // SIGTERM is a normal end
    EXPECT_EQ(zt::read_file(out), "old:" + as_text(a) + as_text(b));
}

TEST(GaugeviewSink, OnceEndsWhenTheFirstConnectionCloses)
{
    zt::TempDir dir;
    auto sink = zt::start_sink(dir.file("out"), 0, {"--once"});
    int fd = zt::connect_to(sink.port);
    ASSERT_GE(fd, 0);
    send_all(fd, Bytes{1, 2, 3});
    close(fd);
    // No signal is sent here: the sink has to exit by itself, after which its file can be read
    // without polling.
    EXPECT_EQ(sink.proc.wait(std::chrono::milliseconds(5000)), 0);
    EXPECT_EQ(zt::read_file(dir.file("out")), "\x01\x02\x03");
}

TEST(GaugeviewSink, StopAfterStallsButKeepsTheConnection)
{
    zt::TempDir dir;
    auto sink = zt::start_sink(dir.file("out"), 0, {"--stop-after", "1000", "--rcvbuf", "4096"});
    int fd = zt::connect_to(sink.port);
    ASSERT_GE(fd, 0);
    // With a blocking socket, the send that finds the buffers full would hang the test instead of
    // returning EAGAIN.
    fcntl(fd, F_SETFL, O_NONBLOCK);
    // Write until the stalled reader makes the sender block.
    Bytes chunk(8192, 0x5A);
    std::size_t sent = 0;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool blocked = false;
    while (!blocked && std::chrono::steady_clock::now() < until) {
        ssize_t w = send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL);
        if (w > 0) {
            sent += static_cast<std::size_t>(w);
            continue;
        }
        ASSERT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK) << std::strerror(errno);
        pollfd p{fd, POLLOUT, 0};
        // poll gives 0 only on a timeout; an error or hang-up would give 1 and so not count as a
        // stall.
        blocked = poll(&p, 1, 500) == 0; // still no room after half a second
    }
    EXPECT_TRUE(blocked);
    EXPECT_GT(sent, 1000u);
    // The first 8192-byte chunk already exceeds the limit, so the capture has to stop inside a
    // chunk, at exactly 1000 bytes.
    EXPECT_EQ(wait_size(dir.file("out"), 1000), 1000u);
    // Still connected: nothing to read, no hang-up.
    pollfd p{fd, POLLIN, 0};
    // If the sink had closed the connection, end of file would make the socket readable and poll
    // would return 1.
    EXPECT_EQ(poll(&p, 1, 100), 0);
    EXPECT_EQ(zt::read_file(dir.file("out")), std::string(1000, '\x5A'));
    // Stopped while the connection is still open, so a stalled sink must also end normally on
    // SIGTERM.
    EXPECT_EQ(sink.proc.stop(), 0);
    close(fd);
}

struct ReportCase {
    const char *name;
    Bytes file;
    std::string expect;
};

TEST(GaugeviewSink, ReportCountsPacketsPerApid)
{
    const Bytes sts = zt::packet({.apid = 0x5C4, .length = 128});
    const Bytes md = zt::md_packet({.apid = 0x1CA});
    const Bytes idle = zt::packet({.apid = 0x7FF, .length = 7});
    // In "mixed" the packets are interleaved, yet the report has one line per APID in ascending
    // order: 2 + 1 + 3 + 1 = 7. A trailing fragment, such as the 40 bytes in "cut short", is left
    // out of TOTAL and the exit status stays 0.
    const ReportCase cases[] = {
        {"mixed", zt::cat({md, sts, zt::dump_packet({}), sts, idle, md, sts}),
         "APID 01CA 2\nAPID 0320 1\nAPID 05C4 3\nAPID 07FF 1\nTOTAL 7\n"},
        {"empty", {}, "TOTAL 0\n"},
        {"cut short", zt::cat({sts, Bytes(sts.begin(), sts.begin() + 40)}), "APID 05C4 1\nTOTAL 1\nINCOMPLETE 40 bytes\n"},
        {"cut in a header", zt::cat({sts, Bytes{0x0D, 0xC4, 0xC0}}), "APID 05C4 1\nTOTAL 1\nINCOMPLETE 3 bytes\n"},
    };
    zt::TempDir dir;
    for (const auto &c : cases) {
        zt::write_bytes(dir.file("cap"), c.file);
        auto r = zt::run(zt::bin("gaugeview_sink"), {"--report", dir.file("cap")});
        EXPECT_EQ(r.status, 0) << c.name;
        EXPECT_EQ(r.out, c.expect) << c.name;
    }
    // An unreadable capture exits with 1, distinct from the 2 of a usage error.
    auto r = zt::run(zt::bin("gaugeview_sink"), {"--report", dir.file("missing")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot read"), std::string::npos);
}

TEST(GaugeviewSink, UsageErrors)
{
    // In turn: no arguments, an option without its value, a port above 65535 and an unknown
    // option.
    for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
             {}, {"--out"}, {"--out", "/tmp/x", "--port", "70000"}, {"--out", "/tmp/x", "--bogus", "1"}}) {
        auto r = zt::run(zt::bin("gaugeview_sink"), args);
        // back() on an empty vector is undefined, hence the guard for the first case.
        EXPECT_EQ(r.status, 2) << (args.empty() ? "" : args.back());
        EXPECT_NE(r.err.find("gaugeview_sink: "), std::string::npos);
    }
}

} // namespace
