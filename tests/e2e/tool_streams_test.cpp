// The station tools started with standard output closed: what they would
// print there (a report table, a "listening" line) never lands in a file
// they open (the HTML page, the monitor capture, the packet list), and a
// tool whose report could not be printed says so by its failure status.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "process.h"

namespace {

// The tool's command line through the shell, with standard output closed.
std::vector<std::string> closed_stdout(const std::string &tool, const std::vector<std::string> &args)
{
    std::vector<std::string> c{"-c", "exec \"$0\" \"$@\" >&-", zt::bin(tool)};
    c.insert(c.end(), args.begin(), args.end());
    return c;
}

// A loopback port nothing listens on now.
int free_port()
{
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a);
    ::getsockname(s, reinterpret_cast<sockaddr *>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
}

// Waits until something listens on the port (a connection made and closed).
bool listening(int port)
{
    for (int tries = 0; tries < 200; ++tries) {
        const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        const bool up = ::connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
        ::close(s);
        if (up)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// The reports: the text table is not in the page, and the failed standard
// output gives the tool's failure status (2).
TEST(ToolsWithStdoutClosed, ReportsKeepTheirTextOutOfTheirFiles)
{
    zt::TempDir dir;
    std::filesystem::create_directory(dir.file("pass"));
    zt::Options o;
    o.cwd = dir.path();
    ASSERT_EQ(zt::run(zt::bin("passcheck"), {"--catalog", "catalog.db", "pass"}, o).status, 0);

    const zt::Result check = zt::run("/bin/sh", closed_stdout("passcheck", {"--html", "check.html", "pass"}), o);
    EXPECT_EQ(check.status, 2) << check.err;
    const std::string page = zt::read_file(dir.file("check.html"));
    EXPECT_TRUE(page.starts_with("<!DOCTYPE html>")) << page.substr(0, 200);
    EXPECT_EQ(page.find("Result: COMPLETE"), std::string::npos);

    const zt::Result cat = zt::run("/bin/sh", closed_stdout("passcatalog", {"--html", "catalog.html", "catalog.db"}), o);
    EXPECT_EQ(cat.status, 2) << cat.err;
    const std::string cat_page = zt::read_file(dir.file("catalog.html"));
    EXPECT_TRUE(cat_page.starts_with("<!DOCTYPE html>")) << cat_page.substr(0, 200);
    EXPECT_EQ(cat_page.find("Passes: 1"), std::string::npos);

    for (const char *d : {"s", "x", "d", "l"})
        std::filesystem::create_directory(dir.file(d));
    zt::write_file(dir.file("pass.conf"), "band = all\nantenna = 1\nstart = 20060902120000\nend = rest\n"
                                          "sband-archive = s/\nxband-archive = x/\ndump-archive = d/\nzakn-log = l/\n");
    const zt::Result plan = zt::run(
        "/bin/sh",
        closed_stdout("passrefill", {"plan", "--request", "pass.conf", "--out", "out", "--cut-after",
                                     "2006/245 12:34:56.0000"}),
        o);
    EXPECT_EQ(plan.status, 2) << plan.err;
    const std::string request = zt::read_file(dir.file("out/refill-20060902123456/request"));
    EXPECT_NE(request.find("start = 20060902123456"), std::string::npos) << request;
    EXPECT_EQ(request.find("Refill 1"), std::string::npos) << request;
}

// The simulator and the monitor sink: their "listening" line goes nowhere,
// the packet list and the capture hold nothing the test did not cause.
TEST(ToolsWithStdoutClosed, ServersKeepTheirListeningLineOutOfTheirFiles)
{
    struct Server {
        const char *tool;
        std::vector<std::string> args;  // after --port N
        const char *file;
    };
    for (const Server &s : {Server{"tovane_sim", {"--packet-list", "packets.list", "--generate", "10"}, "packets.list"},
                            Server{"gaugeview_sink", {"--out", "capture.bin"}, "capture.bin"}}) {
        SCOPED_TRACE(s.tool);
        zt::TempDir dir;
        zt::Options o;
        o.cwd = dir.path();
        const int port = free_port();
        std::vector<std::string> args{"--port", std::to_string(port)};
        args.insert(args.end(), s.args.begin(), s.args.end());
        zt::Background server("/bin/sh", closed_stdout(s.tool, args), o);
        EXPECT_TRUE(listening(port)) << server.err();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        server.stop();
        EXPECT_EQ(zt::read_file(dir.file(s.file)), "");
    }
}

} // namespace
