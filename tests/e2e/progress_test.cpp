// A running program's progress through the chain: the progress file
// (--status-file) says "running" with what has come while the server
// delivers, and "ended" with the exit status at the end; the service
// manager's status text arrives on a socket of the test's own
// (NOTIFY_SOCKET, a path or an abstract name); and a run with neither is
// the run it always was.
#include "whole_run.h"

#include <csignal>
#include <filesystem>
#include <fstream>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// The request on the command line, the whole pass (on all bands, or the
// band given: the older dialogue takes S or X).
std::vector<std::string> request(std::initializer_list<std::string> more, const std::string &band = "all")
{
    std::vector<std::string> a{"--band", band, "--antenna", "1", "--start", "20060902123456", "--end", "rest"};
    a.insert(a.end(), more.begin(), more.end());
    return a;
}

// The progress file, or null while there is none (or, never, half of one).
json progress(const std::string &file)
{
    if (!std::filesystem::exists(file))
        return nullptr;
    const std::string text = zt::read_file(file);
    json j = json::parse(text, nullptr, false);
    EXPECT_FALSE(j.is_discarded()) << "not one JSON object: " << text;
    return j.is_discarded() ? json(nullptr) : j;
}

template <class Cond>
bool wait_for(Cond &&cond)
{
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!cond()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

struct Program {
    std::string name;
    bool run_log;       // the program keeps one
    std::string band;   // the band it asks for
};

void PrintTo(const Program &p, std::ostream *os)
{
    *os << p.name;
}

class ProgressWhileReceiving : public testing::TestWithParam<Program> {};

// The server sends five deliveries and then nothing: the file says the run
// is running, with the five deliveries' records and the last one's time.
// SIGTERM ends the run: the file says it ended by that signal.
TEST_P(ProgressWhileReceiving, RunningThenEndedWithTheExitStatus)
{
    constexpr int kDeliveries = 5;
    zt::TempDir state;
    const std::string file = state.file("pass.json");
    auto r = wr::start({.program = GetParam().name,
                        .sim_args = {"--generate", "2000", "--silent-after", std::to_string(kDeliveries)},
                        .args = request({"--status-file", file}, GetParam().band),
                        .stdin_null = true});
    zt::Background prog("/bin/sh", r->command(), r->options());
    json running;
    ASSERT_TRUE(wait_for([&] {
        running = progress(file);
        return running.is_object() && running["deliveries"] == kDeliveries;
    })) << prog.err();
    EXPECT_EQ(running["schema"], 1);
    EXPECT_EQ(running["program"], GetParam().name);
    EXPECT_EQ(running["state"], "running");
    EXPECT_EQ(running["pid"], prog.pid());
    EXPECT_EQ(running["antenna"], 1);
    EXPECT_EQ(running["band"], GetParam().band);
    EXPECT_EQ(running["start"], "2006-09-02 12:34:56");
    EXPECT_EQ(running["end"], "rest");
    EXPECT_FALSE(running.contains("exit_status"));
    const auto served = r->served();
    ASSERT_FALSE(served.empty());
    // Every record served so far, the last one's time to the ten-thousandth.
    EXPECT_EQ(running["records"], served.size());
    const std::string last = served.back().time;   // "2006/245 12:35:03.8125"
    EXPECT_EQ(running["last_record"], "2006-09-02 " + last.substr(9));
    if (GetParam().run_log)
        EXPECT_EQ(running["run_log"], r->env->logs + "20060902_1234.log");
    else
        EXPECT_TRUE(running["run_log"].is_null());
    EXPECT_TRUE(running["updated"].is_string());

    ::kill(prog.pid(), SIGTERM);
    prog.wait(20s);
    r->finish();
    const json ended = progress(file);
    ASSERT_TRUE(ended.is_object());
    EXPECT_EQ(ended["state"], "ended");
    EXPECT_EQ(ended["exit_status"], 128 + SIGTERM);
    EXPECT_EQ(ended["signal"], "SIGTERM");
    EXPECT_EQ(ended["records"], served.size());
    EXPECT_EQ(ended["started"], running["started"]);
    // Nothing but the file itself is left beside it.
    EXPECT_EQ(zt::list_dir(state.path()), std::vector<std::string>{"pass.json"});
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgressWhileReceiving,
                         testing::Values(Program{"merge", true, "all"}, Program{"passfold", true, "all"},
                                         Program{"bandfold", false, "all"}, Program{"real", true, "S"}),
                         [](const testing::TestParamInfo<Program> &i) { return i.param.name; });

// A datagram socket of the test's own, as the service manager has one.
struct NotifySocket {
    int fd = -1;
    std::string name;   // as NOTIFY_SOCKET names it
    explicit NotifySocket(const std::string &address)
    {
        fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::memcpy(a.sun_path, address.data(), address.size());
        if (address[0] == '@')
            a.sun_path[0] = '\0';
        const auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + address.size());
        EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr *>(&a), len), 0) << std::strerror(errno);
        name = address;
    }
    ~NotifySocket() { ::close(fd); }
    std::vector<std::string> messages() const
    {
        std::vector<std::string> got;
        std::array<char, 4096> buf{};
        for (;;) {
            const ssize_t n = ::recv(fd, buf.data(), buf.size(), MSG_DONTWAIT);
            if (n < 0)
                return got;
            got.emplace_back(buf.data(), static_cast<std::size_t>(n));
        }
    }
};

// A whole pass to the server's close, with the progress file and the
// manager's socket: the file ends "ended" with status 0 and every record;
// the status text says receiving, then ended.
TEST(ProgressToTheEnd, FileAndServiceStatusOnAPathAndAnAbstractSocket)
{
    zt::TempDir dir;
    for (const std::string &address :
         {dir.file("notify"), "@zakn-progress-test-" + std::to_string(::getpid())}) {
        SCOPED_TRACE(address);
        const NotifySocket manager(address);
        const std::string file = dir.file("pass.json");
        auto r = wr::run({.sim_args = {"--generate", "600"},
                          .args = request({"--status-file", file}),
                          .stdin_null = true,
                          .env = {{"NOTIFY_SOCKET", manager.name}}});
        ASSERT_EQ(r->res.status, 0) << r->res.err;
        const auto served = r->served();
        const json ended = progress(file);
        ASSERT_TRUE(ended.is_object());
        EXPECT_EQ(ended["state"], "ended");
        EXPECT_EQ(ended["exit_status"], 0);
        EXPECT_FALSE(ended.contains("signal"));
        EXPECT_EQ(ended["records"], served.size());
        EXPECT_EQ(ended["last_record"], "2006-09-02 " + served.back().time.substr(9));

        const auto said = manager.messages();
        ASSERT_GE(said.size(), 2u);
        EXPECT_EQ(said.front(), "STATUS=receiving: 0 records");
        for (std::size_t i = 1; i + 1 < said.size(); ++i)
            EXPECT_TRUE(said[i].starts_with("STATUS=receiving: ")) << said[i];
        EXPECT_EQ(said.back(), "STATUS=ended: exit status 0, " + std::to_string(served.size()) +
                                   " records, last 2006-09-02 " + served.back().time.substr(9, 8));
        std::filesystem::remove(file);
    }
}

// A failed open ends the file too, with the status the parent sees (255).
TEST(ProgressToTheEnd, AFailedOpenEndsTheFile)
{
    zt::TempDir dir;
    const std::string file = dir.file("pass.json");
    auto r = wr::run({.args = request({"--status-file", file}), .stdin_null = true, .server = false});
    EXPECT_EQ(r->res.status, 255) << r->res.err;
    const json ended = progress(file);
    ASSERT_TRUE(ended.is_object());
    EXPECT_EQ(ended["state"], "ended");
    EXPECT_EQ(ended["exit_status"], 255);
    EXPECT_EQ(ended["records"], 0);
    EXPECT_TRUE(ended["last_record"].is_null());
}

// The same pass with and without the option (and no NOTIFY_SOCKET):
// standard output and error the same, the same files, and nothing else made.
TEST(ProgressToTheEnd, WithoutTheOptionNothingChanges)
{
    zt::TempDir dir;
    const std::string file = dir.file("pass.json");
    std::vector<std::unique_ptr<wr::Run>> runs;
    for (const bool with : {false, true})
        runs.push_back(wr::run({.sim_args = {"--generate", "600"},
                                .args = with ? request({"--status-file", file}) : request({}),
                                .stdin_null = true,
                                .unset_env = {"NOTIFY_SOCKET"}}));
    const auto plain = [](const wr::Run &r, const std::string &text) {
        std::string t = text;
        const std::string home = r.env->dir().path();
        for (std::size_t at = t.find(home); at != std::string::npos; at = t.find(home, at))
            t.replace(at, home.size(), "HOME");
        return t;
    };
    const wr::Run &without = *runs[0], &with = *runs[1];
    ASSERT_EQ(without.res.status, 0);
    ASSERT_EQ(with.res.status, 0);
    EXPECT_EQ(plain(without, without.out()), plain(with, with.out()));
    EXPECT_EQ(plain(without, without.res.err), plain(with, with.res.err));
    for (const auto &[a, b] : {std::pair{without.env->sband, with.env->sband}, {without.env->xband, with.env->xband},
                               {without.env->dump, with.env->dump}, {without.env->logs, with.env->logs}}) {
        EXPECT_EQ(zt::list_dir(a), zt::list_dir(b));
        for (const auto &name : zt::list_dir(a))
            EXPECT_TRUE(plain(without, zt::read_file(a + name)) == plain(with, zt::read_file(b + name))) << name;
    }
    EXPECT_EQ(zt::list_dir(without.env->dir().path()), zt::list_dir(with.env->dir().path()));
    EXPECT_EQ(zt::list_dir(dir.path()), std::vector<std::string>{"pass.json"});
}

} // namespace
