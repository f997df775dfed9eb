// The station's whole round, as a station runs it: no packet list anywhere.
// A pass loses data in one of the ways a pass does (the server cuts the
// link, a record overruns its delivery, packets lie about their length, the
// server goes silent and the run is ended with SIGTERM, a mission-data
// group's start or a dump's part is lost); passcheck records it in the
// catalogue from the archives and the run log alone (INCOMPLETE, the day's
// coverage short of whole); passrefill plans the refills from that entry,
// merge runs them, passrefill joins them; passcheck with the refills' run
// logs then finds the pass COMPLETE, its files are an uncut run's byte for
// byte, nothing held before the join is gone, and only now is the day's
// coverage whole. On a SQLite file and on a PostgreSQL server of the test's
// own.
#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "chain.h"
#include "pg_server.h"
#include "process.h"

namespace {

using nlohmann::json;

std::string write_request(const std::string &path, const zt::RunEnv &env)
{
    zt::write_file(path, "band = all\nantenna = 1\nstart = 20060902120000\nend = rest\nservice = 1\n"
                         "sband-archive = " + env.sband + "\nxband-archive = " + env.xband +
                         "\ndump-archive = " + env.dump + "\nzakn-log = " + env.logs +
                         "\ntlmpath = " + env.envfile + "\n");
    return path;
}

// Every archive file of a pass (kind folder and name -> bytes).
std::map<std::string, std::string> archive(const zt::RunEnv &env)
{
    std::map<std::string, std::string> out;
    for (const auto &[kind, dir] : {std::pair{"sband", env.sband}, {"xband", env.xband}, {"dump", env.dump}})
        for (const std::string &name : zt::list_dir(dir))
            out[std::string(kind) + "/" + name] = zt::read_file(dir + name);
    return out;
}

// The files that differ between two passes, by name, with their sizes.
std::string differences(const std::map<std::string, std::string> &a, const std::map<std::string, std::string> &b)
{
    std::string out;
    for (const auto &[name, bytes] : a)
        if (!b.count(name) || b.at(name) != bytes)
            out += "  " + name + " (" + std::to_string(bytes.size()) + " bytes): " +
                   (b.count(name) ? std::to_string(b.at(name).size()) + " bytes in the other\n" : "not in the other\n");
    for (const auto &[name, bytes] : b)
        if (!a.count(name))
            out += "  " + name + " (" + std::to_string(bytes.size()) + " bytes) only in the other\n";
    return out;
}

using Key = std::tuple<unsigned, unsigned, std::uint32_t>;   // APID, sequence count, FNV-1a 32

// The packets of a pass's files as a multiset: (APID, count, hash) -> times held.
std::map<Key, int> packets(const std::map<std::string, std::string> &files)
{
    std::map<Key, int> out;
    for (const auto &[name, bytes] : files)
        for (const zt::Bytes &p : zt::split_packets(std::span(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size()))) {
            const unsigned apid = (static_cast<unsigned>(p[0]) << 8 | p[1]) & 0x7FFu;
            const unsigned count = (static_cast<unsigned>(p[2]) << 8 | p[3]) & 0x3FFFu;
            ++out[{apid, count, zt::fnv1a32(p)}];
        }
    return out;
}

// A way a pass loses data: the simulator's fault for the pass's run, and
// whether the run is ended with SIGTERM (a server gone silent).
struct Row {
    const char *name;
    std::vector<std::string> fault;
    bool term = false;
    const char *run_end;   // how the pass's run ended, by its run log
};

void PrintTo(const Row &r, std::ostream *os) { *os << r.name; }

class StationRound : public ::testing::TestWithParam<std::tuple<Row, std::string>> {};

// A generated pass whose last mission-data group and dump end inside it:
// without a packet list a group or dump cut short by the pass's end cannot
// be told from one the run lost, so an uncut run of this pass is COMPLETE.
const std::vector<std::string> PASS{"--generate", "1505", "--seed", "11", "--md-group", "6"};

TEST_P(StationRound, WithoutAPacketListThePassEndsCompleteAndTheDayWhole)
{
    const auto &[row, engine] = GetParam();
    zt::TempDir dir;
    std::string db = dir.file("catalog.db");
    if (engine == "postgresql") {
        std::string why;
        zt::PgServer *server = zt::shared_pg_server(why);
        if (server == nullptr)
            GTEST_SKIP() << why;
        db = server->new_database(why);
        ASSERT_FALSE(db.empty()) << why;
    }

    // The uncut run of the same pass.
    auto full_sim = zt::start_sim(PASS);
    zt::RunEnv full_env(full_sim.port);
    const auto full = zt::run(zt::bin("merge"), {"--request", write_request(dir.file("full.request"), full_env)},
                              full_env.options());
    ASSERT_EQ(full.status, 0) << full.err;
    full_sim.proc.wait(std::chrono::seconds(10));
    const auto full_logs = zt::list_dir(full_env.logs);
    ASSERT_EQ(full_logs.size(), 1u);
    const auto full_check = zt::run(zt::bin("passcheck"), {full_env.sband, full_env.xband, full_env.dump, "--log",
                                                           full_env.logs + full_logs[0]});
    ASSERT_EQ(full_check.status, 0) << "the uncut run is not complete by its archives and run log:\n"
                                    << full_check.out << full_check.err;

    // The run with the fault; the clients after it (the refills) are served
    // whole.
    auto args = PASS;
    args.insert(args.end(), row.fault.begin(), row.fault.end());
    args.insert(args.end(), {"--clients", "16"});
    auto sim = zt::start_sim(args);
    zt::RunEnv env(sim.port);
    const std::string request = write_request(dir.file("pass.request"), env);
    if (row.term)
        zt::run("/usr/bin/timeout", {"--signal=TERM", "8", zt::bin("merge"), "--request", request}, env.options());
    else
        zt::run(zt::bin("merge"), {"--request", request}, env.options());
    const auto logs = zt::list_dir(env.logs);
    ASSERT_EQ(logs.size(), 1u);
    const std::string log = env.logs + logs[0];

    auto check = [&](const std::vector<std::string> &more = {}) {
        std::vector<std::string> a{env.sband, env.xband, env.dump, "--log", log, "--json", "--catalog", db};
        a.insert(a.end(), more.begin(), more.end());
        return zt::run(zt::bin("passcheck"), a);
    };
    auto catalogue = [&] {
        const auto r = zt::run(zt::bin("passcatalog"), {db, "--json"});
        EXPECT_EQ(r.status == 2, false) << r.err;
        return json::parse(r.out);
    };
    auto day_line = [&] {
        const auto r = zt::run(zt::bin("passcatalog"), {db, "--days"});
        EXPECT_NE(r.status, 2) << r.err;
        return r.out;
    };
    // The day is whole when every coverage cell's share is 1 and the day's
    // line says 100.00%.
    auto whole = [&](const json &cat, const std::string &line) {
        bool all = !cat["coverage"].empty();
        for (const auto &c : cat["coverage"])
            all = all && c["share"] == 1;
        return all && line.find("(100.00%)") != std::string::npos;
    };

    const auto first = check();
    ASSERT_EQ(first.status, 1) << first.out << first.err;
    EXPECT_EQ(json::parse(first.out)["verdict"], "INCOMPLETE");
    json cat = catalogue();
    ASSERT_EQ(cat["passes"].size(), 1u) << cat;
    EXPECT_EQ(cat["passes"][0]["verdict"], "INCOMPLETE") << cat;
    EXPECT_EQ(cat["passes"][0]["run_end"], row.run_end) << cat;
    const std::string line_before = day_line();
    EXPECT_FALSE(whole(cat, line_before)) << line_before << cat["coverage"];
    ASSERT_FALSE(archive(env) == archive(full_env));

    // The plan from the catalogue's entry alone, each refill run with merge,
    // then the join.
    const std::string out = dir.file("refills");
    const auto plan = zt::run(zt::bin("passrefill"), {"plan", "--request", request, "--catalog", db, "--out", out});
    ASSERT_EQ(plan.status, 0) << plan.out << plan.err;
    std::vector<std::string> join_args{"join", "--request", request};
    std::vector<std::string> refill_logs;
    for (const std::string &d : zt::list_dir(out + "/")) {
        const std::string r = out + "/" + d + "/request";
        const auto refill = zt::run(zt::bin("merge"), {"--request", r}, env.options());
        ASSERT_EQ(refill.status, 0) << r << ": " << refill.err;
        join_args.push_back(r);
        const std::string logdir = out + "/" + d + "/log/";
        for (const std::string &name : zt::list_dir(logdir))
            refill_logs.insert(refill_logs.end(), {"--refill-log", logdir + name});
    }
    ASSERT_GT(join_args.size(), 3u) << plan.out;
    const auto before = archive(env);
    const auto join = zt::run(zt::bin("passrefill"), join_args);
    ASSERT_EQ(join.status, 0) << join.out << join.err;
    sim.proc.wait(std::chrono::seconds(10));

    const auto after = archive(env);
    const auto uncut = archive(full_env);
    EXPECT_TRUE(after == uncut) << "the files differ from those of the uncut run:\n"
                                << differences(after, uncut) << plan.out << join.out;
    const auto held_after = packets(after);
    for (const auto &[key, n] : packets(before)) {
        const auto it = held_after.find(key);
        EXPECT_TRUE(it != held_after.end() && it->second >= n)
            << "a packet held before the join is gone: APID " << std::get<0>(key) << " count " << std::get<1>(key);
    }

    const auto second = check(refill_logs);
    const json report = json::parse(second.out);
    EXPECT_EQ(second.status, 0) << report["verdict_text"] << report["run_end"] << second.err;
    EXPECT_EQ(report["verdict"], "COMPLETE") << report["verdict_text"] << report["run_end"];
    cat = catalogue();
    ASSERT_EQ(cat["passes"].size(), 1u) << cat;
    EXPECT_EQ(cat["passes"][0]["verdict"], "COMPLETE") << cat;
    EXPECT_EQ(cat["passes"][0]["missing"], 0) << cat;
    const std::string line_after = day_line();
    EXPECT_TRUE(whole(cat, line_after)) << line_after << cat["coverage"];
    // The day's line before and after, for the log of the run.
    std::cout << "before the refill: " << line_before << "after the join:    " << line_after;
}

INSTANTIATE_TEST_SUITE_P(
    Losses, StationRound,
    ::testing::Combine(
        ::testing::Values(Row{"CutByTheServer", {"--drop-after", "30"}, false, "cut"},
                          Row{"RecordOverrun", {"--record-overrun-at", "20"}, false, "server close"},
                          Row{"LyingLengths", {"--bad-packet-length-every", "140"}, false, "server close"},
                          Row{"SilentServerThenSigterm", {"--silent-after", "25"}, true, "interrupted"},
                          Row{"LostGroupStart", {"--record-overrun-at", "40"}, false, "server close"},
                          Row{"LostDumpPart", {"--record-overrun-at", "62"}, false, "server close"}),
        ::testing::Values("sqlite", "postgresql")),
    [](const auto &i) { return std::string(std::get<0>(i.param).name) + "_" + std::get<1>(i.param); });

} // namespace
