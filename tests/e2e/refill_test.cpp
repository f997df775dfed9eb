// Asking again for what a pass lost: tovane_sim serves a generated pass and
// drops the connection part-way (or loses the records of one delivery);
// passrefill plans what was lost as refill requests; merge runs them against
// the same simulated pass into directories of their own; passrefill joins
// what they got into the pass. The pass then holds exactly what an uncut run
// of the same pass files, every packet once, and passcheck finds it complete
// against the list of packets served.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "chain.h"
#include "pg_server.h"
#include "process.h"

namespace {

using nlohmann::json;

constexpr const char *PACKETS = "1500";
constexpr const char *SEED = "11";
constexpr const char *GROUP = "6";     // mission-data groups of 6-11 packets: one is cut
constexpr const char *DROP_AFTER = "30";

// "key = value" lines of a request file, read here independently of the
// refill's own reader.
std::map<std::string, std::string> read_request(const std::string &path)
{
    std::map<std::string, std::string> kv;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        const auto eq = line.find('=');
        auto trim = [](std::string s) {
            s.erase(0, s.find_first_not_of(" \t\""));
            s.erase(s.find_last_not_of(" \t\"") + 1);
            return s;
        };
        kv[trim(line.substr(0, eq))] = trim(line.substr(eq + 1));
    }
    return kv;
}

// merge run of a request file (the pass's, or a refill's as the plan wrote
// it): the file names every directory, so the environment's are not used.
zt::Result merge_request(const std::string &request, const zt::Options &opt)
{
    return zt::run(zt::bin("merge"), {"--request", request}, opt);
}

std::string write_request(const zt::TempDir &dir, const zt::RunEnv &env)
{
    const std::string path = dir.file("pass.request");
    zt::write_file(path, "# the pass\nband = all\nantenna = 1\nstart = 20060902120000\nend = rest\nservice = 1\n"
                         "sband-archive = " + env.sband + "\nxband-archive = " + env.xband +
                         "\ndump-archive = " + env.dump + "\nzakn-log = " + env.logs +
                         "\ntlmpath = " + env.envfile + "\n");
    return path;
}

// Every archive file of the pass: kind folder and name -> bytes.
std::map<std::string, std::string> archive(const zt::RunEnv &env)
{
    std::map<std::string, std::string> out;
    for (const auto &[kind, dir] : {std::pair{"sband", env.sband}, {"xband", env.xband}, {"dump", env.dump}})
        for (const std::string &name : zt::list_dir(dir))
            out[std::string(kind) + "/" + name] = zt::read_file(dir + name);
    return out;
}

// (APID, count, FNV) of every packet filed, with how often.
std::map<std::tuple<unsigned, unsigned, std::uint32_t>, int> packets(const std::map<std::string, std::string> &files)
{
    std::map<std::tuple<unsigned, unsigned, std::uint32_t>, int> out;
    for (const auto &[name, bytes] : files)
        for (const zt::Bytes &p : zt::split_packets(std::span(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size())))
            ++out[{(p[0] & 7u) << 8 | p[1], (p[2] & 0x3Fu) << 8 | p[3], zt::fnv1a32(p)}];
    return out;
}

std::vector<std::string> refill_requests(const std::string &out)
{
    std::vector<std::string> v;
    for (const std::string &d : zt::list_dir(out + "/"))
        v.push_back(out + "/" + d + "/request");
    return v;
}

TEST(Refill, CutPassIsMadeWholeByARefillOfTheRestJoinedIntoIt)
{
    zt::TempDir dir;
    const std::vector<std::string> pass_args{"--generate", PACKETS, "--seed", SEED, "--md-group", GROUP};

    // The uncut pass, for comparison.
    auto args = pass_args;
    args.insert(args.end(), {"--packet-list", dir.file("full.list")});
    auto full_sim = zt::start_sim(args);
    zt::RunEnv full_env(full_sim.port);
    const auto full = merge_request(write_request(dir, full_env), full_env.options());
    ASSERT_EQ(full.status, 0) << full.err;
    full_sim.proc.wait(std::chrono::seconds(10));
    std::remove(dir.file("pass.request").c_str());

    // The same pass, cut after some deliveries, served again to a second
    // client (the refill).
    args = pass_args;
    args.insert(args.end(), {"--clients", "2", "--drop-after", DROP_AFTER, "--packet-list", dir.file("served.list")});
    auto sim = zt::start_sim(args);
    zt::RunEnv env(sim.port);
    const std::string request = write_request(dir, env);
    const auto cut = merge_request(request, env.options());
    ASSERT_EQ(cut.status, 2) << cut.err;
    const auto cut_list = zt::read_packet_list(dir.file("served.list"));
    ASSERT_FALSE(cut_list.empty());
    const auto before = archive(env);

    // The plan: the rest of the pass, from the group and dump the cut left
    // open.
    const std::string out = dir.file("refills");
    const auto plan = zt::run(zt::bin("passrefill"),
                              {"plan", "--request", request, "--cut-after", cut_list.back().time, "--out", out});
    ASSERT_EQ(plan.status, 0) << plan.err;
    const auto refills = refill_requests(out);
    ASSERT_EQ(refills.size(), 1u) << plan.out;
    const auto kv = read_request(refills[0]);
    EXPECT_EQ(kv.at("end"), "rest");
    EXPECT_LE(kv.at("start").substr(8), cut_list.back().time.substr(9, 2) + cut_list.back().time.substr(12, 2) +
                                            cut_list.back().time.substr(15, 2));
    EXPECT_EQ(kv.at("sband-archive"), out + "/refill-" + kv.at("start") + "/sband/");

    const auto again = merge_request(refills[0], env.options());
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(archive(env), before) << "the refill filed into the pass's own directories";

    const auto join = zt::run(zt::bin("passrefill"), {"join", "--request", request, refills[0]});
    ASSERT_EQ(join.status, 0) << join.out << join.err;
    // The S-band file and the group the cut left open go on in the pass's
    // own files; the rest comes as new files.
    EXPECT_NE(join.out.find("packets added to " + env.sband), std::string::npos) << join.out;
    EXPECT_NE(join.out.find("packets added to " + env.xband), std::string::npos) << join.out;
    EXPECT_NE(join.out.find("packets filed as " + env.xband), std::string::npos) << join.out;
    sim.proc.wait(std::chrono::seconds(10));

    // Every packet held before the join is still there, byte for byte, and
    // the pass now holds what the uncut run filed: the same files.
    const auto after = archive(env);
    const auto uncut = archive(full_env);
    for (const auto &[name, bytes] : before) {
        ASSERT_EQ(after.count(name), 1u) << name;
        EXPECT_EQ(after.at(name).substr(0, bytes.size()), bytes) << name;
    }
    const auto held = packets(after);
    EXPECT_EQ(held, packets(uncut));
    for (const auto &[key, n] : held)
        EXPECT_EQ(n, 1) << "filed more than once: APID " << std::get<0>(key) << " count " << std::get<1>(key);
    std::vector<std::string> names, uncut_names;
    for (const auto &f : after)
        names.push_back(f.first);
    for (const auto &f : uncut)
        uncut_names.push_back(f.first);
    EXPECT_EQ(names, uncut_names);
    EXPECT_EQ(after, uncut) << "the files differ from those of the uncut run";

    // passcheck against every packet of the pass served.
    const auto check = zt::run(zt::bin("passcheck"), {env.sband, env.xband, env.dump, "--packet-list",
                                                      dir.file("full.list"), "--json"});
    EXPECT_EQ(check.status, 0) << check.err;
    const json j = json::parse(check.out);
    EXPECT_EQ(j["packet_list"]["missing"], 0);
    EXPECT_EQ(j["packet_list"]["filed_not_served"], 0);

    // Joining again changes nothing.
    const auto twice = zt::run(zt::bin("passrefill"), {"join", "--request", request, refills[0]});
    EXPECT_EQ(twice.status, 0) << twice.err;
    EXPECT_EQ(twice.out.find("added"), std::string::npos) << twice.out;
    EXPECT_EQ(archive(env), after);
}

TEST(Refill, PlanWritesARequestFileWithDirectoriesOfItsOwnPerRange)
{
    zt::TempDir dir;
    const std::string request = dir.file("pass.request");
    zt::write_file(request, "band = X\nantenna = 2\nstart = 20060902120000\nend = 20060902130000\nservice = 1\n"
                            "sband-archive = /srv/pass/sband/\nxband-archive = /srv/pass/xband/\n"
                            "dump-archive = /srv/pass/dump/\nzakn-log = /srv/pass/log/\ndry-run = true\n");
    const std::string losses = dir.file("losses.json");
    zt::write_file(losses, R"({"losses": [
        {"apid": "01CA", "first_count": 100, "last_count": 103, "count": 4,
         "before": "2006/245 12:35:10.0625", "after": "2006/245 12:35:11.0000"},
        {"apid": 1476, "first_count": 7, "last_count": 7, "count": 1,
         "before": "2006/245 12:50:00.5000", "after": "2006/245 12:50:01.2500"}],
      "cut": [{"kind": "group", "apid": "01CA", "first_part": "2006/245 12:35:09.5000",
               "last_part": "2006/245 12:35:14.3125"}]})");
    const std::string out = dir.file("refills");
    const auto plan = zt::run(zt::bin("passrefill"), {"plan", "--request", request, "--losses", losses, "--out", out});
    ASSERT_EQ(plan.status, 0) << plan.err;
    EXPECT_EQ(plan.out, "Refill 1: 20060902123509 to 20060902123515: " + out + "/refill-20060902123509/request\n"
                        "Refill 2: 20060902125000 to 20060902125002: " + out + "/refill-20060902125000/request\n");
    const std::string first = out + "/refill-20060902123509/";
    EXPECT_EQ(zt::read_file(first + "request"),
              "# refill of the pass of " + request + ": 20060902123509 to 20060902123515\n"
              "# join with: passrefill join --request " + request + " " + first + "request\n"
              "band = X\nantenna = 2\nstart = 20060902123509\nend = 20060902123515\nservice = 1\n"
              "sband-archive = " + first + "sband/\nxband-archive = " + first + "xband/\n"
              "dump-archive = " + first + "dump/\nzakn-log = " + first + "log/\n");
    EXPECT_EQ(zt::list_dir(first), (std::vector<std::string>{"dump", "log", "request", "sband", "xband"}));

    // A plan never writes into a refill's directory that is there already.
    const auto again = zt::run(zt::bin("passrefill"), {"plan", "--request", request, "--losses", losses, "--out", out});
    EXPECT_EQ(again.status, 2);
    EXPECT_NE(again.err.find("refill-20060902123509/: File exists"), std::string::npos) << again.err;

    for (const auto &[text, why] : std::vector<std::pair<std::string, std::string>>{
             {R"({"losses": [{"before": "12:35"}]})", "not a record time"},
             {R"({"cut": [{"kind": "frame", "apid": "01CA", "first_part": "2006/245 12:00:00"}]})", "group or dump"},
             {R"({"losses": [)", "losses.json"}}) {
        zt::write_file(losses, text);
        const auto bad = zt::run(zt::bin("passrefill"), {"plan", "--request", request, "--losses", losses, "--out", out});
        EXPECT_EQ(bad.status, 2) << text;
        EXPECT_NE(bad.err.find(why), std::string::npos) << text << ": " << bad.err;
    }
}

// The dump files of a pass that miss a part: their part numbers (packet
// bytes 13-14) do not run 0, 1, 2, ... to a last part (byte 12: 0x80, or
// 0xC0 for a dump in one packet). What the catalogue knows of a pass's dumps.
std::vector<std::string> cut_dumps(const std::string &dir)
{
    std::vector<std::string> out;
    for (const std::string &name : zt::list_dir(dir)) {
        const auto ps = zt::split_packets(dir + name);
        bool whole = !ps.empty() && (ps.back()[12] & 0xC0) != 0 && (ps.back()[12] & 0x40) == (ps.size() == 1 ? 0x40 : 0);
        for (std::size_t i = 0; i < ps.size(); ++i)
            whole = whole && static_cast<std::size_t>(ps[i][13] << 8 | ps[i][14]) == i;
        if (!whole)
            out.push_back(name);
    }
    return out;
}

// "YYYYMMDD_hhmmssffff" of day 245 of 2006 as a record time.
std::string name_time(const std::string &name)
{
    return "2006/245 " + name.substr(9, 2) + ":" + name.substr(11, 2) + ":" + name.substr(13, 2) + "." +
           name.substr(15, 4);
}

TEST(Refill, PacketsLostInsideThePassGoBackBetweenTheirNeighbours)
{
    // A record that runs past its delivery loses it and the records after
    // it; the losses, as the catalogue gives them, are planned, asked for
    // again and joined: the lost packets go back into the pass's own files,
    // between the packets the pass held around them.
    zt::TempDir dir;
    const std::vector<std::string> pass_args{"--generate", PACKETS, "--seed", SEED, "--md-group", GROUP};
    auto args = pass_args;
    args.insert(args.end(), {"--packet-list", dir.file("full.list")});
    auto full_sim = zt::start_sim(args);
    zt::RunEnv full_env(full_sim.port);
    ASSERT_EQ(merge_request(write_request(dir, full_env), full_env.options()).status, 0);
    full_sim.proc.wait(std::chrono::seconds(10));
    std::remove(dir.file("pass.request").c_str());

    args = pass_args;
    args.insert(args.end(), {"--clients", "2", "--record-overrun-at", "20", "--packet-list", dir.file("served.list")});
    auto sim = zt::start_sim(args);
    zt::RunEnv env(sim.port);
    const std::string request = write_request(dir, env);
    const auto lossy = merge_request(request, env.options());
    ASSERT_EQ(lossy.status, 0) << lossy.err;
    const auto served = zt::read_packet_list(dir.file("served.list"));

    // The loss: the records of the delivery from the overrun one on, between
    // the packets held before and after it; the mission-data group it cut,
    // from the list; the dump it cut, from the pass's dump files.
    std::size_t first = served.size(), last = 0;
    for (std::size_t i = 0; i < served.size(); ++i)
        if (served[i].mark == "overrun" || served[i].mark == "lost") {
            first = std::min(first, i);
            last = i;
        }
    ASSERT_GT(first, 0u);
    ASSERT_LT(last + 1, served.size());
    json losses = {{"losses", {{{"first_count", served[first].count}, {"last_count", served[last].count},
                                {"count", last - first + 1}, {"before", served[first - 1].time},
                                {"after", served[last + 1].time}}}},
                   {"cut", json::array()}};
    const auto md = [](const zt::ListedPacket &p) { return p.apid == 0x1CA || p.apid == 0x1CB; };
    for (std::size_t i = first; i <= last; ++i)
        if (md(served[i])) {
            std::size_t a = i, b = last + 1;
            while (a > 0 && !(md(served[a]) && served[a].flags == 1))
                --a;
            while (b < served.size() && !(md(served[b]) && served[b].flags == 2))
                ++b;
            losses["cut"].push_back({{"kind", "group"}, {"apid", served[i].apid}, {"first_part", served[a].time},
                                     {"last_part", served[std::min(b, served.size() - 1)].time}});
            break;
        }
    for (const std::string &name : cut_dumps(env.dump))
        losses["cut"].push_back({{"kind", "dump"}, {"apid", 0x320}, {"first_part", name_time(name)}});
    zt::write_file(dir.file("losses.json"), losses.dump());

    const std::string out = dir.file("refills");
    const auto plan = zt::run(zt::bin("passrefill"),
                              {"plan", "--request", request, "--losses", dir.file("losses.json"), "--out", out});
    ASSERT_EQ(plan.status, 0) << plan.err;
    const auto refills = refill_requests(out);
    ASSERT_FALSE(refills.empty()) << plan.out;
    for (const std::string &r : refills) {
        const auto again = merge_request(r, env.options());
        ASSERT_EQ(again.status, 0) << again.err;
    }
    std::vector<std::string> join_args{"join", "--request", request};
    join_args.insert(join_args.end(), refills.begin(), refills.end());
    const auto before = archive(env);
    const auto join = zt::run(zt::bin("passrefill"), join_args);
    ASSERT_EQ(join.status, 0) << join.out << join.err;
    sim.proc.wait(std::chrono::seconds(10));

    const auto after = archive(env);
    EXPECT_EQ(after, archive(full_env)) << "the files differ from those of the uncut run\n" << losses.dump() << "\n" << join.out;
    // The lost packets went in between held ones, in the pass's own files.
    EXPECT_NE(join.out.find("packets added to "), std::string::npos) << join.out;
    EXPECT_EQ(join.out.find("packets filed as "), std::string::npos) << join.out;
    EXPECT_NE(after, before);
    for (const auto &[name, bytes] : before)
        EXPECT_EQ(after.count(name), 1u) << name;
    const auto check = zt::run(zt::bin("passcheck"), {env.sband, env.xband, env.dump, "--packet-list",
                                                      dir.file("full.list"), "--json"});
    EXPECT_EQ(check.status, 0) << check.err;
}

// The catalogue gives the plan: a pass cut by the server is checked into the
// catalogue (INCOMPLETE, cut), planned from its entry there, refilled with
// the plan's request files and joined, and checked again: COMPLETE, every
// packet served filed once, its one entry replaced. On a SQLite file and on
// a PostgreSQL server of the test's own.
class RefillFromCatalogue : public ::testing::TestWithParam<std::string> {};

TEST_P(RefillFromCatalogue, CutPassIsPlannedFromItsEntryRefilledAndRecordedComplete)
{
    zt::TempDir dir;
    std::string db = dir.file("catalog.db");
    if (GetParam() == "postgresql") {
        std::string why;
        zt::PgServer *server = zt::shared_pg_server(why);
        if (server == nullptr)
            GTEST_SKIP() << why;
        db = server->new_database(why);
        ASSERT_FALSE(db.empty()) << why;
    }
    const std::vector<std::string> pass_args{"--generate", PACKETS, "--seed", SEED, "--md-group", GROUP};

    // Every packet of the pass as the simulator serves it, for the checks.
    auto args = pass_args;
    args.insert(args.end(), {"--packet-list", dir.file("full.list")});
    auto full_sim = zt::start_sim(args);
    zt::RunEnv full_env(full_sim.port);
    ASSERT_EQ(merge_request(write_request(dir, full_env), full_env.options()).status, 0);
    full_sim.proc.wait(std::chrono::seconds(10));
    std::remove(dir.file("pass.request").c_str());

    // The pass, cut after some deliveries; the second client (the refill) is
    // served whole.
    args = pass_args;
    args.insert(args.end(), {"--clients", "2", "--drop-after", DROP_AFTER, "--packet-list", dir.file("served.list")});
    auto sim = zt::start_sim(args);
    zt::RunEnv env(sim.port);
    const std::string request = write_request(dir, env);
    const auto cut = merge_request(request, env.options());
    ASSERT_EQ(cut.status, 2) << cut.err;
    const auto logs = zt::list_dir(env.logs);
    ASSERT_EQ(logs.size(), 1u);
    const std::string log = env.logs + logs[0];
    // What the cut run was served (the refill's serving goes on in the same
    // list later).
    zt::write_file(dir.file("cut.list"), zt::read_file(dir.file("served.list")));
    auto check = [&](const std::string &list, const std::vector<std::string> &more = {}) {
        std::vector<std::string> a{env.sband, env.xband, env.dump, "--log", log, "--packet-list", list, "--json",
                                   "--catalog", db};
        a.insert(a.end(), more.begin(), more.end());
        return zt::run(zt::bin("passcheck"), a);
    };
    const auto first = check(dir.file("cut.list"));
    ASSERT_EQ(first.status, 1) << first.err;
    auto entries = [&] {
        const auto r = zt::run(zt::bin("passcatalog"), {db, "--json"});
        EXPECT_NE(r.status, 2) << r.err;
        return json::parse(r.out);
    };
    json cat = entries();
    ASSERT_EQ(cat["passes"].size(), 1u) << cat;
    EXPECT_EQ(cat["passes"][0]["verdict"], "INCOMPLETE");
    EXPECT_EQ(cat["passes"][0]["run_end"], "cut");

    // The plan, from the catalogue alone: the rest of the pass, from the
    // group and dump the cut left open.
    const std::string out = dir.file("refills");
    const auto plan = zt::run(zt::bin("passrefill"), {"plan", "--request", request, "--catalog", db, "--out", out});
    ASSERT_EQ(plan.status, 0) << plan.err;
    const auto refills = refill_requests(out);
    ASSERT_FALSE(refills.empty()) << plan.out;
    const auto cut_list = zt::read_packet_list(dir.file("cut.list"));
    ASSERT_FALSE(cut_list.empty());
    const std::string cut_at = cut_list.back().time;   // "2006/245 hh:mm:ss.ffff"
    const auto last = read_request(refills.back());
    EXPECT_EQ(last.at("end"), "rest") << plan.out;
    EXPECT_LE(read_request(refills.front()).at("start").substr(8),
              cut_at.substr(9, 2) + cut_at.substr(12, 2) + cut_at.substr(15, 2)) << plan.out;

    const auto before = archive(env);
    for (const std::string &r : refills) {
        const auto again = merge_request(r, env.options());
        ASSERT_EQ(again.status, 0) << r << ": " << again.err;
    }
    std::vector<std::string> join_args{"join", "--request", request};
    join_args.insert(join_args.end(), refills.begin(), refills.end());
    const auto join = zt::run(zt::bin("passrefill"), join_args);
    ASSERT_EQ(join.status, 0) << join.out << join.err;
    sim.proc.wait(std::chrono::seconds(10));

    // Nothing held before was lost, emptied or replaced; every packet served
    // is filed once.
    const auto after = archive(env);
    for (const auto &[name, bytes] : before) {
        ASSERT_EQ(after.count(name), 1u) << name;
        EXPECT_EQ(after.at(name).substr(0, bytes.size()), bytes) << name;
    }
    // Every packet filed was served, and is filed once; what was served
    // and not filed the uncut run did not file either (idle packets, dump
    // packets without the dump mark: passcheck accounts for each below).
    std::set<std::tuple<unsigned, unsigned, std::uint32_t>> served, filed, uncut;
    for (const auto &p : zt::read_packet_list(dir.file("full.list")))
        served.insert({p.apid, p.count, p.fnv});
    for (const auto &[key, n] : packets(after)) {
        filed.insert(key);
        EXPECT_EQ(served.count(key), 1u) << "filed, never served: APID " << std::get<0>(key) << " count "
                                         << std::get<1>(key);
        EXPECT_EQ(n, 1) << "filed more than once: APID " << std::get<0>(key) << " count " << std::get<1>(key);
    }
    for (const auto &[key, n] : packets(archive(full_env)))
        uncut.insert(key);
    EXPECT_EQ(filed, uncut);
    EXPECT_EQ(after, archive(full_env)) << "the files differ from those of the uncut run";

    // Checked again with the refills' run logs (the files they filed are
    // named there, and the refill of the rest ended with the server's
    // close): complete, and the pass's one entry replaced.
    std::vector<std::string> refill_logs;
    for (const std::string &r : refills) {
        const std::string logdir = read_request(r).at("zakn-log");
        for (const std::string &name : zt::list_dir(logdir))
            refill_logs.insert(refill_logs.end(), {"--refill-log", logdir + name});
    }
    const auto second = check(dir.file("full.list"), refill_logs);
    EXPECT_EQ(second.status, 0) << second.out << second.err;
    const json report = json::parse(second.out);
    EXPECT_EQ(report["packet_list"]["missing"], 0);
    EXPECT_EQ(report["packet_list"]["filed_not_served"], 0);
    cat = entries();
    ASSERT_EQ(cat["passes"].size(), 1u) << cat;
    EXPECT_EQ(cat["passes"][0]["verdict"], "COMPLETE") << cat;
    EXPECT_EQ(cat["passes"][0]["missing"], 0);
    EXPECT_EQ(cat["passes"][0]["run_end"], "server close");
    EXPECT_EQ(cat["passes"][0]["run_end_detail"], "the run's refill of the rest ended with the server's close");
    EXPECT_TRUE(cat["incomplete"].empty()) << cat;

    // Planned again from the catalogue: nothing to ask for.
    const auto nothing = zt::run(zt::bin("passrefill"),
                                 {"plan", "--request", request, "--catalog", db, "--out", dir.file("again")});
    EXPECT_EQ(nothing.status, 0) << nothing.err;
    EXPECT_EQ(nothing.out, "Nothing to ask for again.\n");
}

TEST(Refill, LossesInsideThePassArePlannedFromTheCatalogue)
{
    // The records of one delivery lost with an overrun: passcheck places the
    // losses in time from the packet list, the plan asks for them with the
    // groups and dumps they cut, and the refill puts them back between their
    // neighbours.
    zt::TempDir dir;
    const std::string db = dir.file("catalog.db");
    const std::vector<std::string> pass_args{"--generate", PACKETS, "--seed", SEED, "--md-group", GROUP};
    auto args = pass_args;
    args.insert(args.end(), {"--packet-list", dir.file("full.list")});
    auto full_sim = zt::start_sim(args);
    zt::RunEnv full_env(full_sim.port);
    ASSERT_EQ(merge_request(write_request(dir, full_env), full_env.options()).status, 0);
    full_sim.proc.wait(std::chrono::seconds(10));
    std::remove(dir.file("pass.request").c_str());

    args = pass_args;
    args.insert(args.end(), {"--clients", "2", "--record-overrun-at", "20", "--packet-list", dir.file("served.list")});
    auto sim = zt::start_sim(args);
    zt::RunEnv env(sim.port);
    const std::string request = write_request(dir, env);
    ASSERT_EQ(merge_request(request, env.options()).status, 0);
    const auto logs = zt::list_dir(env.logs);
    ASSERT_EQ(logs.size(), 1u);
    zt::write_file(dir.file("lossy.list"), zt::read_file(dir.file("served.list")));
    const auto first = zt::run(zt::bin("passcheck"), {env.sband, env.xband, env.dump, "--log", env.logs + logs[0],
                                                      "--packet-list", dir.file("lossy.list"), "--catalog", db});
    ASSERT_EQ(first.status, 1) << first.out << first.err;

    const std::string out = dir.file("refills");
    const auto plan = zt::run(zt::bin("passrefill"), {"plan", "--request", request, "--catalog", db, "--out", out});
    ASSERT_EQ(plan.status, 0) << plan.err;
    const auto refills = refill_requests(out);
    ASSERT_FALSE(refills.empty()) << plan.out;
    for (const std::string &r : refills) {
        EXPECT_NE(read_request(r).at("end"), "rest") << plan.out;
        ASSERT_EQ(merge_request(r, env.options()).status, 0) << r;
    }
    std::vector<std::string> join_args{"join", "--request", request};
    join_args.insert(join_args.end(), refills.begin(), refills.end());
    const auto join = zt::run(zt::bin("passrefill"), join_args);
    ASSERT_EQ(join.status, 0) << join.out << join.err;
    sim.proc.wait(std::chrono::seconds(10));
    EXPECT_EQ(archive(env), archive(full_env)) << "the files differ from those of the uncut run\n"
                                               << plan.out << join.out;
    const auto check = zt::run(zt::bin("passcheck"), {env.sband, env.xband, env.dump, "--packet-list",
                                                      dir.file("full.list"), "--json"});
    EXPECT_EQ(check.status, 0) << check.err;
}

INSTANTIATE_TEST_SUITE_P(Engines, RefillFromCatalogue, ::testing::Values("sqlite", "postgresql"),
                         [](const auto &engine) { return engine.param; });

} // namespace
