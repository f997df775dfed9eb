// tovane_sim as a program: its command line, and how it copes with clients
// that do not speak the session protocol.
#include "chain.h"
#include "process.h"
#include "records.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

TEST(TovaneSimCli, HelpDocumentsEveryOption)
{
    auto r = zt::run(zt::bin("tovane_sim"), {"--help"});
    EXPECT_EQ(r.status, 0);
    for (const char *opt :
         {"--port", "--clients", "--session-id", "--open-result", "--server-id", "--client-id", "--idle-timeout",
          "--push-records", "--pace", "--generate", "--md-group", "--seed", "--replay", "--records", "--no-markers", "--start",
          "--step", "--passno", "--antenna", "--packet-list", "--log", "--drop-after", "--drop-mid",
          "--bad-flag-ver", "--short-pdu-len", "--oversize", "--silent-open", "--silent-close", "--silent-after",
          "--inquire-every", "--out-of-seq-every", "--bad-packet-length-every", "--record-overrun-at", "--help"})
        EXPECT_NE(r.out.find(std::string("  ") + opt + " "), std::string::npos) << opt;
}

TEST(TovaneSimCli, UsageErrorsExitWithStatus2)
{
    zt::TempDir dir;
    // A record whose length runs past the end of the file.
    zt::Bytes cut = zt::record({}, zt::packet({}));
    cut.resize(cut.size() - 1);
    zt::write_bytes(dir.file("cut"), cut);
    struct Case {
        std::vector<std::string> args;
        const char *message;
    };
    const Case cases[] = {
        {{"--bogus"}, "unknown option"},
        {{"--port"}, "missing value"},
        {{"--port", "65536"}, "bad port"},
        {{"--start", "20060230000000"}, "bad start time"},
        {{"--generate", "10", "--replay", "x"}, "more than one telemetry source"},
        {{"--drop-mid", "data"}, "--drop-mid needs --drop-after"},
        {{"--md-group", "1"}, "bad group length"},
        {{"--drop-after", "1", "--drop-mid", "tail"}, "header or data"},
        {{"--no-markers"}, "--no-markers goes with --records"},
        {{"--bad-packet-length-every", "0"}, "bad packet count"},
        {{"--record-overrun-at", "x"}, "bad delivery number"},
        {{"--records", dir.file("cut")}, "runs past the file"},
        {{"--replay", dir.file("missing")}, "cannot read"},
    };
    for (const auto &c : cases) {
        auto r = zt::run(zt::bin("tovane_sim"), c.args);
        EXPECT_EQ(r.status, 2) << c.args[0];
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty()) << c.args[0];
    }
}

std::size_t open_fds(pid_t pid)
{
    return zt::list_dir("/proc/" + std::to_string(pid) + "/fd").size();
}

// Clients that hang up at once or send a header that is no PDU header end
// their own connection only, leaving no descriptor behind; the simulator
// serves the next one.
TEST(TovaneSimCli, SurvivesClientsThatAreNotSessions)
{
    zt::TempDir dir;
    auto sim = zt::start_sim({"--clients", "0", "--log", dir.file("log")});
    ASSERT_GT(sim.port, 0);
    const std::size_t fds = open_fds(sim.proc.pid());
    int a = zt::connect_to(sim.port);
    ASSERT_GE(a, 0);
    close(a);
    int b = zt::connect_to(sim.port);
    ASSERT_GE(b, 0);
    std::string junk(32, '\x00');
    ASSERT_EQ(send(b, junk.data(), junk.size(), MSG_NOSIGNAL), 32);
    char c = 0;
    EXPECT_EQ(recv(b, &c, 1, 0), 0); // the simulator hangs up
    close(b);
    // A header cut short by the client's hang-up.
    int d = zt::connect_to(sim.port);
    ASSERT_GE(d, 0);
    ASSERT_EQ(send(d, "\x41\x01\x00", 3, MSG_NOSIGNAL), 3);
    close(d);
    // The last client is done once the simulator is back to its descriptors.
    usleep(200000);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (open_fds(sim.proc.pid()) != fds && std::chrono::steady_clock::now() < until)
        usleep(20000);
    EXPECT_EQ(open_fds(sim.proc.pid()), fds);
    // Still serving.
    int e = zt::connect_to(sim.port);
    EXPECT_GE(e, 0);
    close(e);
    sim.proc.stop();
    auto log = zt::read_sim_log(dir.file("log"));
    ASSERT_EQ(log.size(), 1u); // the rejected header, logged as received
    EXPECT_EQ(log[0].kind, 0);
    EXPECT_FALSE(log[0].sent);
}

// Each client's packets in a list of its own: the first client's list is
// what a one-client run writes, byte for byte, so a pass's check against it
// is not changed by a refill served after it; the second client's goes to
// FILE.2 (here the same request served again: the same packets).
TEST(TovaneSimLists, EachClientHasAPacketListOfItsOwn)
{
    zt::TempDir dir;
    const std::vector<std::string> pass{"--generate", "300", "--seed", "5"};
    auto serve = [&](const std::string &list, const std::string &clients) {
        auto args = pass;
        args.insert(args.end(), {"--clients", clients, "--packet-list", list});
        auto sim = zt::start_sim(args);
        // With more than one client, the line after the listening one says
        // where the lists go.
        const std::string said = clients == "1" ? "" : sim.proc.read_line().value_or("");
        zt::RunEnv env(sim.port);
        const std::string request = dir.file("request-" + clients);
        zt::write_file(request, "band = all\nantenna = 1\nstart = 20060902120000\nend = rest\nservice = 1\n"
                                "sband-archive = " + env.sband + "\nxband-archive = " + env.xband +
                                "\ndump-archive = " + env.dump + "\nzakn-log = " + env.logs +
                                "\ntlmpath = " + env.envfile + "\n");
        for (int i = 0; i < std::stoi(clients); ++i) {
            // The same request once more: asked for with --again, as a run
            // over a filed pass must be.
            std::vector<std::string> run_args{"--request", request};
            if (i > 0)
                run_args.push_back("--again");
            const auto r = zt::run(zt::bin("merge"), run_args, env.options());
            EXPECT_EQ(r.status, 0) << r.err;
        }
        EXPECT_EQ(sim.proc.wait(std::chrono::seconds(10)), 0);
        return said;
    };
    serve(dir.file("one.list"), "1");
    const std::string said = serve(dir.file("two.list"), "2");
    const std::string one = zt::read_file(dir.file("one.list"));
    ASSERT_FALSE(one.empty());
    EXPECT_EQ(zt::read_file(dir.file("two.list")), one);
    EXPECT_EQ(zt::read_file(dir.file("two.list.2")), one);
    EXPECT_EQ(zt::list_dir(dir.path() + "/").size(), 5u) << "one.list, two.list, two.list.2 and the requests";
    EXPECT_NE(said.find("to client N after it in " + dir.file("two.list") + ".N"), std::string::npos) << said;
}

} // namespace
