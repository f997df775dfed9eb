// A day of a station that runs itself. Each pass has its dated request file
// and environment file as the schedule writes them (its own archive and log
// directories under STATE/passes/NAME/), and runs as its units run it: the
// command lines, environment files and standard streams are read from the
// unit files themselves (zakn-pass@.service, then zakn-after@.service, which
// the first starts when it ends), with no terminal (standard input
// /dev/null, a session of its own) and the minimal environment systemd gives
// a unit. Two antennas, four passes, one of them cut by the server and one
// whose run found no server at all: every pass is checked and recorded in
// the catalogue (SQLite), those two are refilled and COMPLETE by
// themselves, and the verdict lines and state files say so; a pass the
// catalogue has COMPLETE is left alone. Passes whose refill cannot be had (the
// server's window closed, a server that serves no refill) end INCOMPLETE,
// saying why.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "chain.h"
#include "process.h"

namespace {

using nlohmann::json;

// The installed places the unit files name, and where they are in the
// test's station.
struct Station {
    zt::TempDir dir;
    std::string prefix = dir.file("usr");
    std::string etc = dir.file("etc");
    std::string state = dir.file("state");
    std::string logs = dir.file("log");
    std::string units = dir.file("units");

    Station()
    {
        for (const std::string &d : {prefix, prefix + "/lib", prefix + "/lib/zakn", etc, etc + "/passes", state,
                                     state + "/passes", state + "/status", logs, units})
            ::mkdir(d.c_str(), 0755);
        // The programs are installed beside zakn-pass's folder (PREFIX/bin);
        // passafter finds the tools beside its own executable.
        [[maybe_unused]] const int rc = ::symlink(zt::bin_dir().c_str(), (prefix + "/bin").c_str());
        // (zakn-pass as the build makes it from packaging/zakn-pass.in.)
        zt::write_file(prefix + "/lib/zakn/zakn-pass", zt::read_file(std::string(ZAK_BUILD_DIR) + "/packaging/zakn-pass"));
        ::chmod((prefix + "/lib/zakn/zakn-pass").c_str(), 0755);
    }

    // A path of the installed system, in the test's station.
    std::string place(std::string text, const std::string &name) const
    {
        const std::vector<std::pair<std::string, std::string>> places{
            {"@ZAKN_LIBEXEC_DIR@", prefix + "/lib/zakn"}, {"@ZAKN_BIN_DIR@", prefix + "/bin"},
            {"/etc/zakn", etc}, {"/var/lib/zakn", state}, {"/var/log/zakn", logs}, {"%i", name}};
        for (const auto &[from, to] : places)
            for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
                text.replace(at, from.size(), to);
        return text;
    }
};

// The directives of a unit file (its [Service] and [Unit] keys, in order),
// with the places of the test's station: the template as the build copies
// it, which the installation fills.
std::vector<std::pair<std::string, std::string>> unit_directives(const Station &st, const std::string &unit,
                                                                 const std::string &name)
{
    std::vector<std::pair<std::string, std::string>> out;
    std::istringstream in(zt::read_file(std::string(ZAK_BUILD_DIR) + "/packaging/" + unit + ".in"));
    for (std::string line; std::getline(in, line);) {
        const auto eq = line.find('=');
        if (line.empty() || line[0] == '#' || line[0] == '[' || eq == std::string::npos)
            continue;
        out.emplace_back(line.substr(0, eq), st.place(line.substr(eq + 1), name));
    }
    return out;
}

std::vector<std::string> directive(const std::vector<std::pair<std::string, std::string>> &d, const std::string &key)
{
    std::vector<std::string> out;
    for (const auto &[k, v] : d)
        if (k == key)
            out.push_back(v);
    return out;
}

// The lines NAME=value of an environment file (systemd's EnvironmentFile=,
// a leading '-': the file may be missing).
void read_env(std::string path, std::map<std::string, std::string> &env)
{
    if (!path.empty() && path[0] == '-')
        path.erase(0, 1);
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        if (const auto eq = line.find('='); !line.empty() && line[0] != '#' && eq != std::string::npos)
            env[line.substr(0, eq)] = line.substr(eq + 1);
}

// A descriptor for StandardOutput= / StandardError=: null, a file
// (truncate:, append:), or the journal (a file of the test's).
int stream_fd(const std::string &how, const std::string &journal)
{
    if (how == "null")
        return ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (how.rfind("truncate:", 0) == 0)
        return ::open(how.substr(9).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (how.rfind("append:", 0) == 0)
        return ::open(how.substr(7).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    EXPECT_EQ(how, "journal") << "a standard stream the test does not know";
    return ::open(journal.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

struct UnitRun {
    int status = -1;
    std::string out, err;   // what went to the journal from standard output and standard error
};

// Runs the unit's ExecStart for the pass `name` as systemd would: the
// environment of its EnvironmentFile= lines over a bare PATH, standard input
// /dev/null, its standard streams as the unit says, a session of its own.
// `meanwhile` is called with the process id while it runs.
UnitRun run_unit(const Station &st, const std::string &unit, const std::string &name,
                 const std::function<void(pid_t)> &meanwhile = {})
{
    const auto d = unit_directives(st, unit, name);
    std::map<std::string, std::string> env{{"PATH", "/usr/bin:/bin"}};
    for (const std::string &f : directive(d, "EnvironmentFile"))
        read_env(f, env);
    std::vector<std::string> env_text, args;
    for (const auto &[k, v] : env)
        env_text.push_back(k + "=" + v);
    std::istringstream exec(directive(d, "ExecStart").at(0));
    for (std::string a; exec >> a;)
        args.push_back(a);
    const std::string out_path = st.dir.file(name + "." + unit + ".out"), err_path = st.dir.file(name + "." + unit + ".err");
    const int out_fd = stream_fd(directive(d, "StandardOutput").at(0), out_path);
    const int err_fd = stream_fd(directive(d, "StandardError").at(0), err_path);
    EXPECT_EQ(directive(d, "StandardInput").at(0), "null");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, out_fd, 1);
    posix_spawn_file_actions_adddup2(&fa, err_fd, 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    std::vector<char *> argv, envp;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string &e : env_text)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    UnitRun r;
    if (::posix_spawn(&pid, argv[0], &fa, &attr, argv.data(), envp.data()) == 0) {
        int status = 0;
        // A pass and its refills end in well under the bound; a hang is killed.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(200);
        while (::waitpid(pid, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < deadline) {
            if (meanwhile)
                meanwhile(pid);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(-pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            ADD_FAILURE() << unit << " " << name << " did not end";
        }
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&fa);
    ::close(out_fd);
    ::close(err_fd);
    r.out = zt::read_file(out_path);
    r.err = zt::read_file(err_path);
    return r;
}

// One pass of the day: its request as the schedule writes it, its
// simulator (the pass's generated packets at its time, faults for the
// pass's own run only).
struct Pass {
    std::string name;
    int antenna;
    std::string band, start, end, program;
    std::vector<std::string> sim;
    bool down = false;   // the server cannot be reached during the pass; it is back for the refill
};

std::string tlmpath(const Station &st, const Pass &p)
{
    return st.etc + "/tlmpath-" + p.name + ".def";
}

void schedule(const Station &st, const Pass &p, int port)
{
    const std::string dir = st.state + "/passes/" + p.name + "/";
    for (const std::string &d : {dir, dir + "sband", dir + "xband", dir + "dump", dir + "log"})
        ::mkdir(d.c_str(), 0755);
    zt::write_envfile(tlmpath(st, p), port);
    zt::write_file(st.etc + "/passes/" + p.name + ".conf",
                   "service = 1\ntlmpath = " + tlmpath(st, p) + "\nband = " + p.band +
                       "\nantenna = " + std::to_string(p.antenna) + "\nstart = " + p.start + "\nend = " + p.end +
                       "\nsband-archive = " + dir + "sband/\nxband-archive = " + dir + "xband/\ndump-archive = " +
                       dir + "dump/\nzakn-log = " + dir + "log/\n");
    if (!p.program.empty())
        zt::write_file(st.etc + "/passes/" + p.name + ".env", "ZAKN_PROGRAM=" + p.program + "\n");
}

// The day's schedule as the station keeps it, turned into requests, folders
// and timers by passschedule. Each pass's server is its own here (a
// simulator per pass): its server definition file is named in the pass's
// environment file, as a station with a server per antenna would.
void schedule_day(const Station &st, const std::vector<Pass> &day, const std::vector<int> &ports)
{
    zt::write_file(st.etc + "/pass-template.conf", "service = 1\n");
    std::string text = "# antenna band start end [program]\n";
    for (const Pass &p : day)
        text += std::to_string(p.antenna) + " " + p.band + " " + p.start + " " + p.end +
                (p.program.empty() ? "" : " " + p.program) + "\n";
    zt::write_file(st.etc + "/schedule", text);
    const auto r = zt::run(zt::bin("passschedule"),
                           {"--schedule", st.etc + "/schedule", "--passes", st.etc + "/passes", "--state", st.state,
                            "--units", st.units, "--template", st.etc + "/pass-template.conf"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    for (std::size_t i = 0; i < day.size(); ++i) {
        const Pass &p = day[i];
        EXPECT_TRUE(zt::read_file(st.units + "/zakn-pass@" + p.name + ".timer").find("OnCalendar=") !=
                    std::string::npos)
            << p.name;
        zt::write_envfile(tlmpath(st, p), ports[i]);
        const std::string env = st.etc + "/passes/" + p.name + ".env";
        zt::write_file(env, (p.program.empty() ? "" : zt::read_file(env)) + "TLMPATH=" + tlmpath(st, p) + "\n");
    }
}

// The station's environment file: the short session timers of the tests,
// where the units find the station's folders, and the refill's bounds.
void station_env(const Station &st, const std::string &more)
{
    zt::write_file(st.etc + "/zakn.env", "TIME0=10\nTIME1=10\nZAKN_PASSES=" + st.etc + "/passes\nZAKN_STATE=" +
                                             st.state + "\nZAKN_LOGS=" + st.logs + "\n" + more);
}

// The pass's unit, then its after-pass unit (OnSuccess= and OnFailure= of
// the first name the second); `between` runs between them.
std::pair<UnitRun, UnitRun> run_pass(const Station &st, const std::string &name, const std::function<void()> &between)
{
    const auto pass_unit = unit_directives(st, "zakn-pass@.service", name);
    EXPECT_EQ(directive(pass_unit, "OnSuccess"), std::vector<std::string>{"zakn-after@" + name + ".service"});
    EXPECT_EQ(directive(pass_unit, "OnFailure"), std::vector<std::string>{"zakn-after@" + name + ".service"});
    UnitRun pass = run_unit(st, "zakn-pass@.service", name);
    between();
    UnitRun after = run_unit(st, "zakn-after@.service", name);
    return {pass, after};
}

json state_of(const Station &st, const std::string &name)
{
    return json::parse(zt::read_file(st.state + "/after/" + name + ".json"));
}

using Key = std::tuple<unsigned, unsigned, std::uint32_t>;   // APID, sequence count, FNV-1a 32

// The packets of a pass's archive directories: (APID, count, hash) -> times held.
std::map<Key, int> held(const Station &st, const std::string &name)
{
    std::map<Key, int> out;
    for (const char *kind : {"sband", "xband", "dump"}) {
        const std::string dir = st.state + "/passes/" + name + "/" + kind + "/";
        for (const std::string &f : zt::list_dir(dir))
            for (const zt::Bytes &p : zt::split_packets(dir + f))
                ++out[{(static_cast<unsigned>(p[0]) << 8 | p[1]) & 0x7FFu,
                       (static_cast<unsigned>(p[2]) << 8 | p[3]) & 0x3FFFu, zt::fnv1a32(p)}];
    }
    return out;
}

// A generated pass whose last mission-data group and dump end inside it:
// without a packet list a group cut short by the pass's end cannot be told
// from one the run lost, so an uncut run of this pass is COMPLETE. Each pass
// of the day is this one at its own time.
const std::vector<std::string> kGenerated{"--generate", "1505", "--md-group", "6", "--seed", "11"};

std::vector<std::string> sim_args(const std::string &first_packet, const std::vector<std::string> &faults)
{
    auto a = kGenerated;
    a.insert(a.end(), {"--start", first_packet, "--clients", "0"});
    a.insert(a.end(), faults.begin(), faults.end());
    return a;
}

// A verdict line: "NAME: VERDICT, N packets held..." and nothing else on
// standard output.
void expect_one_verdict_line(const UnitRun &after, const std::string &name, const std::string &verdict)
{
    EXPECT_EQ(zt::split_lines(after.out).size(), 1u) << after.out;
    EXPECT_TRUE(std::regex_search(after.out, std::regex("^" + name + ": " + verdict + ", [0-9]+ packets held")))
        << after.out << after.err;
}

TEST(StationDay, EveryPassCheckedAndRecordedThoseThatLostDataRefilledByThemselves)
{
    Station st;
    // The server keeps a pass long after this test's day.
    station_env(st, "ZAKN_REFILL_TRIES=3\nZAKN_REFILL_WAIT=1\nZAKN_REFILL_WINDOW=3153600000\n");
    const std::vector<Pass> day{
        {"20261218-1158-a1-all", 1, "all", "20261218115800", "20261218121300", "", sim_args("20261218115830", {})},
        {"20261218-1158-a2-all", 2, "all", "20261218115800", "20261218121300", "merge",
         sim_args("20261218115845", {"--drop-after", "30"})},
        {"20261218-1402-a1-S", 1, "S", "20261218140200", "20261218141700", "merge_seg",
         sim_args("20261218140230", {})},
        {"20261218-1600-a2-all", 2, "all", "20261218160000", "20261218161500", "", sim_args("20261218160030", {}),
         true},
    };
    std::vector<zt::Sim> sims(day.size());
    std::vector<int> ports;
    for (std::size_t i = 0; i < day.size(); ++i) {
        // Nothing listens on port 1 of the test's loopback.
        if (!day[i].down)
            sims[i] = zt::start_sim(day[i].sim);
        ports.push_back(day[i].down ? 1 : sims[i].port);
    }
    schedule_day(st, day, ports);
    // The two antennas' passes at the same time, side by side.
    std::vector<std::future<std::pair<UnitRun, UnitRun>>> runs;
    for (std::size_t i = 0; i < day.size(); ++i)
        runs.push_back(std::async(std::launch::async, [&st, &p = day[i], &sim = sims[i]] {
            return run_pass(st, p.name, [&] {
                if (p.down) {
                    sim = zt::start_sim(p.sim);
                    zt::write_envfile(tlmpath(st, p), sim.port);
                }
            });
        }));
    std::map<std::string, std::pair<UnitRun, UnitRun>> result;
    for (std::size_t i = 0; i < day.size(); ++i)
        result[day[i].name] = runs[i].get();
    for (auto &s : sims)
        s.proc.stop();

    const std::string cut = day[1].name;
    for (const Pass &p : day) {
        const auto &[pass, after] = result[p.name];
        SCOPED_TRACE(p.name);
        // The cut run fails its unit (a receive failed), as does a run that
        // finds no server (the open failed); the after-pass runs all the same.
        EXPECT_EQ(pass.status, p.name == cut ? 2 : p.down ? 255 : 0) << zt::read_file(st.logs + "/" + p.name + ".err");
        EXPECT_EQ(after.status, 0) << after.out << after.err << zt::read_file(st.logs + "/" + p.name + ".after");
        expect_one_verdict_line(after, p.name, "COMPLETE");
        // The journal has the program's lines but its FILENAME lines, which
        // stay in the pass's file.
        EXPECT_EQ(after.err.find("FILENAME = "), std::string::npos);
        if (!p.down) {
            EXPECT_NE(zt::read_file(st.logs + "/" + p.name + ".err").find("FILENAME = "), std::string::npos);
            EXPECT_TRUE(std::regex_search(after.err, std::regex(p.name + R"(: \([0-9]+ FILENAME lines in )")))
                << after.err;
        }
        const json s = state_of(st, p.name);
        EXPECT_EQ(s["schema"], 1);
        EXPECT_EQ(s["pass"], p.name);
        EXPECT_EQ(s["key"], p.name);   // the schedule's names are the keys
        EXPECT_EQ(s["page"], "pages/" + p.name + ".html");
        EXPECT_EQ(s["verdict"], "COMPLETE");
        EXPECT_EQ(s["state"], "complete");
        EXPECT_EQ(s["tries"], p.name == cut || p.down ? 1 : 0) << s;
        EXPECT_EQ(s["summary"].get<std::string>() + "\n", after.out);
        EXPECT_TRUE(s["next_try"].is_null());
        EXPECT_EQ(s["band"], p.band);
        EXPECT_EQ(s["antenna"], p.antenna);
        EXPECT_NE(zt::read_file(st.state + "/pages/" + p.name + ".html").find("COMPLETE"), std::string::npos);
    }
    EXPECT_NE(result[cut].second.out.find("(refilled in 1 try)"), std::string::npos) << result[cut].second.out;
    EXPECT_NE(result[day[3].name].second.out.find("(refilled in 1 try)"), std::string::npos)
        << "a pass whose run found no server is fetched whole again:\n" << result[day[3].name].second.out;
    EXPECT_NE(result[day[3].name].second.err.find("ZAK_tlm_open() Error"), std::string::npos)
        << result[day[3].name].second.err;
    EXPECT_NE(result[cut].second.err.find("ZAK_tlm_recv() Error"), std::string::npos)
        << "the cut run's error line is not in the journal:\n" << result[cut].second.err;
    EXPECT_EQ(state_of(st, day[1].name)["end"], "2026-12-18 12:13:00");
    EXPECT_EQ(state_of(st, day[0].name)["end"], "2026-12-18 12:13:00");

    // Each run's progress file says how it ended; the station page has every pass.
    for (const Pass &p : day) {
        const json progress = json::parse(zt::read_file(st.state + "/status/" + p.name + ".json"));
        EXPECT_EQ(progress["state"], "ended") << p.name;
        EXPECT_EQ(progress["exit_status"], result[p.name].first.status) << p.name;
        EXPECT_NE(zt::read_file(st.state + "/station.html").find(p.name), std::string::npos) << p.name;
    }

    // A page per pass, under its key, and nothing half-written beside them.
    std::vector<std::string> pages;
    for (const Pass &p : day)
        pages.push_back(p.name + ".html");
    std::sort(pages.begin(), pages.end());
    EXPECT_EQ(zt::list_dir(st.state + "/pages"), pages);

    // Every pass in the catalogue, COMPLETE.
    const auto cat = zt::run(zt::bin("passcatalog"), {st.state + "/catalog.db", "--json"});
    EXPECT_EQ(cat.status, 0) << cat.out << cat.err;
    const json c = json::parse(cat.out);
    ASSERT_EQ(c["passes"].size(), day.size()) << c;
    for (const auto &p : c["passes"])
        EXPECT_EQ(p["verdict"], "COMPLETE") << p;

    // Run again on a pass the catalogue has COMPLETE: reported, left alone.
    const auto before = held(st, cut);
    const auto again = run_unit(st, "zakn-after@.service", cut);
    EXPECT_EQ(again.status, 0) << again.out << again.err;
    EXPECT_NE(again.out.find("(already so in the catalogue)"), std::string::npos) << again.out;
    EXPECT_EQ(held(st, cut), before);
}

// A pass whose refill cannot be had: the catalogue has it INCOMPLETE, the
// after-pass ends with status 1 and says why; nothing the pass held is gone.
struct NoRefill {
    const char *name;
    std::string env;          // the station's refill bounds
    std::vector<std::string> clients;   // the simulator's clients
    const char *state;
    int tries;
    const char *why;          // the verdict line's end
    bool stop = false;        // stopped (systemctl stop: SIGTERM) while it waits for its next try
};

void PrintTo(const NoRefill &r, std::ostream *os) { *os << r.name; }

class StationDayNoRefill : public ::testing::TestWithParam<NoRefill> {};

TEST_P(StationDayNoRefill, ThePassEndsIncompleteSayingWhy)
{
    const NoRefill &row = GetParam();
    Station st;
    station_env(st, row.env);
    // A pass of some days before.
    const Pass p{"20261201-1158-a1-all", 1, "all", "20261201115800", "rest", "", {}};
    auto args = kGenerated;
    args.insert(args.end(), {"--start", "20261201115845", "--drop-after", "30"});
    args.insert(args.end(), row.clients.begin(), row.clients.end());
    zt::Sim sim = zt::start_sim(args);
    schedule(st, p, sim.port);
    const UnitRun pass = run_unit(st, "zakn-pass@.service", p.name);
    EXPECT_EQ(pass.status, 2);
    const auto before = held(st, p.name);
    bool stopped = false;
    const UnitRun after = run_unit(st, "zakn-after@.service", p.name, [&](pid_t pid) {
        if (row.stop && !stopped && zt::read_file(st.state + "/after/" + p.name + ".json").find("\"waiting\"") != std::string::npos) {
            ::kill(pid, SIGTERM);
            stopped = true;
        }
    });
    EXPECT_EQ(stopped, row.stop);
    EXPECT_EQ(after.status, 1) << after.out << after.err;
    expect_one_verdict_line(after, p.name, "INCOMPLETE");
    EXPECT_TRUE(std::regex_search(after.out, std::regex(std::string(row.why) + "\n$"))) << after.out;
    const json s = state_of(st, p.name);
    EXPECT_EQ(s["state"], row.state) << s;
    EXPECT_EQ(s["verdict"], "INCOMPLETE");
    EXPECT_EQ(s["tries"], row.tries);
    EXPECT_EQ(s["max_tries"], 2);
    const auto cat = zt::run(zt::bin("passcatalog"), {st.state + "/catalog.db", "--json"});
    EXPECT_EQ(cat.status, 1) << cat.err;
    EXPECT_EQ(json::parse(cat.out)["passes"][0]["verdict"], "INCOMPLETE");
    const auto now = held(st, p.name);
    for (const auto &[key, n] : before)
        EXPECT_TRUE(now.count(key) && now.at(key) >= n) << "a packet held before is gone";
    sim.proc.stop();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StationDayNoRefill,
    ::testing::Values(
        // The server has let the pass go: no refill is asked for.
        NoRefill{"WindowClosed", "ZAKN_REFILL_TRIES=2\nZAKN_REFILL_WAIT=0\nZAKN_REFILL_WINDOW=0\n", {"--clients", "0"},
                 "incomplete", 0, "; the server's window closed at 2026-12-01 11:58:00, no refill"},
        // The server serves the pass's run alone: every refill fails to
        // connect, and after its tries the after-pass gives up.
        NoRefill{"ServerGone", "ZAKN_REFILL_TRIES=2\nZAKN_REFILL_WAIT=1\nZAKN_REFILL_WINDOW=3153600000\n",
                 {"--clients", "1"}, "gave up", 2, "; gave up after 2 refill tries"},
        // Stopped while it waits for its second try: it says so at once.
        NoRefill{"StoppedWhileWaiting", "ZAKN_REFILL_TRIES=2\nZAKN_REFILL_WAIT=100\nZAKN_REFILL_WINDOW=3153600000\n",
                 {"--clients", "1"}, "incomplete", 1, "; stopped by SIGTERM before refill try 2", true}),
    [](const auto &i) { return std::string(i.param.name); });

} // namespace

namespace {

// A shared catalogue that cannot be reached: the pass cannot be recorded,
// the after-pass cannot run (status 2, state failed), and the catalogue's
// password is written nowhere, neither in the journal nor in its log.
TEST(StationDay, ACatalogueThatCannotBeReachedFailsTheAfterPassAndKeepsItsPassword)
{
    Station st;
    station_env(st, "ZAKN_CATALOG=postgresql://zak:secret-word@127.0.0.1:1/passes\n");
    const Pass p{"20261218-1158-a1-all", 1, "all", "20261218115800", "rest", "", {}};
    schedule(st, p, 1);
    const UnitRun after = run_unit(st, "zakn-after@.service", p.name);
    EXPECT_EQ(after.status, 2) << after.out << after.err;
    EXPECT_EQ(zt::split_lines(after.out).size(), 1u) << after.out;
    EXPECT_EQ(after.out.rfind(p.name + ": cannot be checked: ", 0), 0u) << after.out;
    EXPECT_EQ(state_of(st, p.name)["state"], "failed");
    const std::string log = zt::read_file(st.logs + "/" + p.name + ".after");
    EXPECT_NE(log.find("postgresql://zak:***@127.0.0.1:1/passes"), std::string::npos) << log;
    for (const std::string &text : {after.out, after.err, log, zt::read_file(st.state + "/after/" + p.name + ".json")})
        EXPECT_EQ(text.find("secret-word"), std::string::npos) << text;
}

} // namespace
