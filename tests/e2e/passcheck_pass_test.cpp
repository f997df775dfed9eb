// passcheck on whole passes: tovane_sim serves a generated pass, merge files
// it, passcheck checks the archives against the run log and the simulator's
// packet list. A complete pass checks complete and every served packet is
// accounted for; the same pass with the connection dropped part-way reports
// exactly the served packets that never reached the archives.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "chain.h"
#include "process.h"
#include "whole_run.h"

namespace {

using nlohmann::json;

constexpr const char *PACKETS = "1500";
constexpr const char *SEED = "5";

using Pass = wr::Run;

// A packet list's record time, "YYYY/DDD hh:mm:ss.ffff", as every report
// shows it: "YYYY-MM-DD hh:mm:ss.ffff".
std::string calendar(const std::string &t)
{
    using namespace std::chrono;
    const sys_days d = sys_days{year{std::stoi(t.substr(0, 4))} / 1 / 1} + days{std::stoi(t.substr(5, 3)) - 1};
    const year_month_day ymd{d};
    char b[16];
    std::snprintf(b, sizeof b, "%04d-%02u-%02u", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                  static_cast<unsigned>(ymd.day()));
    return b + t.substr(8);
}

// Serves the generated pass to merge (all bands, the packet service), or to
// another program with its dialogue; no status monitor.
std::unique_ptr<Pass> run_pass(const std::vector<std::string> &faults = {}, const std::string &program = "merge",
                               const std::string &answers = zt::dialogue_text({.band = "3"}))
{
    std::vector<std::string> args{"--generate", PACKETS, "--seed", SEED};
    args.insert(args.end(), faults.begin(), faults.end());
    return wr::run({.program = program, .sim_args = args, .stdin_text = answers, .monitor = false});
}

// The run log's path, or "" when there is not exactly one.
std::string log_path(const Pass &p)
{
    const auto names = zt::list_dir(p.env->logs);
    return names.size() == 1 ? p.env->logs + names[0] : std::string();
}

zt::Result passcheck(const Pass &p, const std::string &list, const std::string &accounting,
                     const std::vector<std::string> &more = {})
{
    std::vector<std::string> args{p.env->sband, p.env->xband, p.env->dump, "--packet-list", list,
                                  "--accounting", accounting, "--json"};
    if (!log_path(p).empty()) {
        args.push_back("--log");
        args.push_back(log_path(p));
    }
    args.insert(args.end(), more.begin(), more.end());
    return zt::run(zt::bin("passcheck"), args);
}

// merge's filing rules, written out here as the test's own oracle.
bool routed(unsigned apid)
{
    static const std::set<unsigned> apids{0x5C4, 0x5C6, 0x5C8, 0x420, 0x428, 0x440, 0x542, 0x5C2, 0x1CA, 0x1CB, 0x320};
    return apids.count(apid) != 0;
}
bool repeat_tested(unsigned apid)
{
    return apid == 0x5C4 || apid == 0x5C6 || apid == 0x5C8 || apid == 0x542 || apid == 0x5C2;
}

// Immediate repeats by list line (0-based).
std::vector<bool> repeats(const std::vector<zt::ListedPacket> &list)
{
    std::vector<bool> out(list.size());
    std::map<unsigned, unsigned> previous;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const auto &l = list[i];
        if (!repeat_tested(l.apid))
            continue;
        auto it = previous.find(l.apid);
        out[i] = it != previous.end() && it->second == l.count;
        previous[l.apid] = l.count;
    }
    return out;
}

// (APID, count, FNV) of every packet in the archive directories.
std::set<std::tuple<unsigned, unsigned, std::uint32_t>> archived(const Pass &p, std::size_t &n)
{
    std::set<std::tuple<unsigned, unsigned, std::uint32_t>> out;
    n = 0;
    for (const std::string &dir : {p.env->sband, p.env->xband, p.env->dump})
        for (const std::string &name : zt::list_dir(dir))
            for (const zt::Bytes &pkt : zt::split_packets(dir + name)) {
                ++n;
                out.insert({(pkt[0] & 7u) << 8 | pkt[1], (pkt[2] & 0x3Fu) << 8 | pkt[3], zt::fnv1a32(pkt)});
            }
    return out;
}

// Accounting lines "<line> <delivery> <APID> <count> <fate> [file]" by fate.
std::map<std::string, std::vector<std::uint64_t>> fates(const std::string &path)
{
    std::map<std::string, std::vector<std::uint64_t>> out;
    for (const std::string &line : zt::split_lines(zt::read_file(path))) {
        std::istringstream in(line);
        std::uint64_t n = 0, delivery = 0;
        std::string apid, count, fate;
        in >> n >> delivery >> apid >> count >> fate;
        out[fate].push_back(n);
    }
    for (auto &[fate, lines] : out)
        std::sort(lines.begin(), lines.end());
    return out;
}

TEST(PasscheckPass, CompletePassChecksCompleteAndAccountsForEveryServedPacket)
{
    zt::TempDir dir;
    const auto p = run_pass();
    ASSERT_EQ(p->res.status, 0) << p->res.err;

    const zt::Result r = passcheck(*p, p->list_path, dir.file("accounting"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const json j = json::parse(r.out);
    const json &l = j["packet_list"];

    const auto list = p->served();
    const auto rep = repeats(list);
    std::size_t n_archived = 0;
    archived(*p, n_archived);
    std::uint64_t unrouted = 0, nrep = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        unrouted += routed(list[i].apid) ? 0u : 1u;
        nrep += rep[i] ? 1u : 0u;
    }
    EXPECT_EQ(l["served"], list.size());
    EXPECT_EQ(l["filed"], n_archived);
    EXPECT_EQ(l["repeat_not_archived"], nrep);
    EXPECT_EQ(l["apid_not_routed"], unrouted);
    EXPECT_GT(l["not_dump_data"].get<int>(), 0);
    EXPECT_EQ(l["missing"], 0);
    EXPECT_EQ(l["filed_not_served"], 0);
    EXPECT_EQ(l["filed"].get<std::uint64_t>() + nrep + unrouted + l["not_dump_data"].get<std::uint64_t>(),
              list.size());
    EXPECT_TRUE(j["run_log"]["normal_end"]);
    EXPECT_EQ(j["run_log"]["not_named"], 0);
    // Gaps in the dump APID are the served packets that were not dump data.
    for (const json &a : j["apids"]) {
        EXPECT_EQ(a["gaps"], 0) << a.dump();
        EXPECT_EQ(a["backwards"], 0) << a.dump();
    }

    // Every served packet has one line, in the accounting, with its fate.
    const auto f = fates(dir.file("accounting"));
    std::size_t lines = 0;
    for (const auto &[fate, v] : f)
        lines += v.size();
    EXPECT_EQ(lines, list.size());
    EXPECT_EQ(f.count("missing"), 0u);
}

TEST(PasscheckPass, DroppedConnectionReportsExactlyWhatIsMissing)
{
    zt::TempDir dir;
    const auto full = run_pass();
    ASSERT_EQ(full->res.status, 0) << full->res.err;
    const auto cut = run_pass({"--drop-after", "25"});
    ASSERT_EQ(cut->res.status, 2) << cut->res.err;

    const zt::Result r = passcheck(*cut, full->list_path, dir.file("accounting"));
    EXPECT_EQ(r.status, 1) << r.err;
    const json j = json::parse(r.out);

    // The oracle: the served packets after the last one that reached the
    // archives, that merge would have filed.
    const auto list = full->served();
    const auto rep = repeats(list);
    std::size_t n = 0;
    const auto have = archived(*cut, n);
    std::size_t last_filed = 0; // 1-based line
    for (std::size_t i = 0; i < list.size(); ++i)
        if (have.count({list[i].apid, list[i].count, list[i].fnv}) != 0)
            last_filed = i + 1;
    ASSERT_GT(last_filed, 0u);
    ASSERT_LT(last_filed, list.size());
    std::vector<std::uint64_t> expected;
    for (std::size_t i = last_filed; i < list.size(); ++i)
        if (routed(list[i].apid) && !rep[i])
            expected.push_back(i + 1);

    // Served after the run's end and never filed: cut off, not lost in a gap.
    EXPECT_EQ(fates(dir.file("accounting"))["cut-off"], expected);
    EXPECT_EQ(fates(dir.file("accounting")).count("missing"), 0u);
    EXPECT_EQ(j["packet_list"]["cut_off"], expected.size());
    EXPECT_EQ(j["packet_list"]["missing"], 0);
    EXPECT_EQ(j["packet_list"]["received_through"], last_filed);
    EXPECT_EQ(j["packet_list"]["filed"], n);
    EXPECT_FALSE(j["run_log"]["normal_end"]);

    // The cut is one problem, placed in time: after the record time of the
    // last served packet that arrived, before that of the first that did
    // not; its losses are not counted again APID by APID.
    const json &end = j["run_end"];
    EXPECT_TRUE(end["cut"]);
    EXPECT_EQ(end["lost_after"], expected.size());
    EXPECT_EQ(end["time"]["before"], calendar(list[last_filed - 1].time));
    EXPECT_EQ(end["end"], "cut");
    EXPECT_EQ(end["cut_after"], calendar(list[last_filed - 1].time));
    EXPECT_EQ(end["cut_missing"], expected.size());
    EXPECT_EQ(j["verdict"], "INCOMPLETE");
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(end["time"]["after"], calendar(list[expected.front() - 1].time));
    EXPECT_EQ(end["time"]["source"], "packet-list");
    EXPECT_NE(end["reason"].get<std::string>().find("the run was cut short (ZAK_tlm_recv() Error"),
              std::string::npos);
    std::size_t cuts = 0;
    for (const json &p : j["problems"]) {
        EXPECT_NE(p["kind"], "loss") << p.dump();
        cuts += p["kind"] == "cut" ? 1u : 0u;
    }
    EXPECT_EQ(cuts, 1u);
    EXPECT_EQ(r.err.find("served packets counts "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("the run ended before the pass did after the record time " +
                         calendar(list[last_filed - 1].time)),
              std::string::npos)
        << r.err;

    // Against its own packet list every packet it was served was filed; what
    // is torn is what the drop cut short.
    const zt::Result own = passcheck(*cut, cut->list_path, dir.file("accounting-own"));
    EXPECT_EQ(own.status, 1) << own.err;
    const json o = json::parse(own.out);
    EXPECT_EQ(o["packet_list"]["missing"], 0);
    EXPECT_EQ(o["packet_list"]["filed"], n);
}

// How a whole run ended, as passcheck tells it: the verdict line, the JSON
// verdict and run end, the exit status, and the pass as recorded in a
// catalogue (a SQLite file). Only the server's close makes a pass COMPLETE;
// without the run log the end is not checked.
struct EndRun {
    const char *name;
    std::vector<std::string> sim;   // the simulator's faults
    bool term_after_8s;             // the run bounded by timeout --signal=TERM 8
    bool with_log;
    int status;
    const char *verdict, *run_end, *result;   // result: how the text's verdict line starts
};

class PasscheckRunEnd : public testing::TestWithParam<EndRun> {};

TEST_P(PasscheckRunEnd, OnlyTheServersCloseMakesAPassComplete)
{
    const EndRun &c = GetParam();
    zt::TempDir dir;
    std::vector<std::string> sim{"--generate", PACKETS, "--seed", SEED};
    sim.insert(sim.end(), c.sim.begin(), c.sim.end());
    auto p = wr::start({.sim_args = sim, .stdin_text = zt::dialogue_text({.band = "3"}), .monitor = false});
    if (c.term_after_8s) {
        std::vector<std::string> args{"--signal=TERM", "8", "/bin/sh"};
        const auto cmd = p->command();
        args.insert(args.end(), cmd.begin(), cmd.end());
        p->res = zt::run("/usr/bin/timeout", args, p->options());
    } else {
        p->res = zt::run("/bin/sh", p->command(), p->options());
    }
    p->finish();
    if (c.term_after_8s) {
        ASSERT_NE(p->run_log().find("Run interrupted by SIGTERM"), std::string::npos) << p->run_log();
    }

    std::vector<std::string> args{p->env->sband, p->env->xband, p->env->dump, "--packet-list", p->list_path};
    if (c.with_log)
        args.insert(args.end(), {"--log", log_path(*p)});
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> a = args;
        a.insert(a.end(), more.begin(), more.end());
        return a;
    };
    const std::string db = dir.file("catalog.db");
    const zt::Result text = zt::run(zt::bin("passcheck"), with({"--catalog", db}));
    EXPECT_EQ(text.status, c.status) << text.err;
    const auto at = text.out.find("\nResult: ");
    ASSERT_NE(at, std::string::npos) << text.out;
    EXPECT_EQ(text.out.compare(at + 9, std::strlen(c.result), c.result), 0) << text.out.substr(at);

    const zt::Result js = zt::run(zt::bin("passcheck"), with({"--json"}));
    EXPECT_EQ(js.status, c.status);
    const json j = json::parse(js.out);
    EXPECT_EQ(j["verdict"], c.verdict);
    EXPECT_EQ(j["run_end"]["end"], c.run_end);
    EXPECT_EQ(text.out.substr(at + 9, text.out.find('\n', at + 1) - at - 9), j["verdict_text"]);

    const zt::Result rec = zt::run("/usr/bin/sqlite3", {db, "SELECT run_end || '|' || verdict FROM passes"});
    EXPECT_EQ(rec.out, std::string(c.run_end) + "|" + c.verdict + "\n") << rec.err;
}

INSTANTIATE_TEST_SUITE_P(
    Ends, PasscheckRunEnd,
    testing::Values(EndRun{"server_close", {}, false, true, 0, "COMPLETE", "server close", "COMPLETE\n"},
                    EndRun{"no_log", {}, false, false, 0, "UNCHECKED", "unknown",
                           "COMPLETE as far as the archives show; the run's end not checked: give --log\n"},
                    EndRun{"cut_by_the_server", {"--drop-after", "25"}, false, true, 1, "INCOMPLETE", "cut",
                           "INCOMPLETE: the run was cut short (ZAK_tlm_recv() Error ["},
                    EndRun{"interrupted", {"--silent-after", "25"}, true, true, 1, "INCOMPLETE", "interrupted",
                           "INCOMPLETE: the run was interrupted (Run interrupted by SIGTERM); "}),
    [](const testing::TestParamInfo<EndRun> &i) { return std::string(i.param.name); });

// Served packets whose length field claims more than their record holds are
// dropped by the program before its repeat test: passcheck's model drops the
// same packets, so that by packet hash the archives lack exactly them (each
// run of them one problem), and nothing filed is taken for missing or for
// not served.
TEST(PasscheckPass, LyingLengthsReconcileByPacketHash)
{
    zt::TempDir dir;
    const auto p = wr::run({.sim_args = {"--generate", "2000", "--seed", SEED, "--bad-packet-length-every", "7"},
                            .stdin_text = zt::dialogue_text({.band = "3"}), .monitor = false});
    ASSERT_EQ(p->res.status, 0) << p->res.err;
    const zt::Result r = passcheck(*p, p->list_path, dir.file("accounting"));
    EXPECT_EQ(r.status, 1) << r.err;
    const json j = json::parse(r.out);

    // The oracle, by hash: the served lines whose packet is in no archive,
    // less those the rules keep out (unrouted APIDs, repeats among the sound
    // packets, dump-APID packets without the dump mark).
    const auto list = p->served();
    std::size_t n = 0;
    const auto have = archived(*p, n);
    std::vector<zt::ListedPacket> sound;
    std::vector<std::uint64_t> sound_line;
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].mark.empty()) {
            sound.push_back(list[i]);
            sound_line.push_back(i + 1);
        }
    const auto rep = repeats(sound);
    std::vector<std::uint64_t> dropped, not_dump, unfiled_sound;
    std::size_t marked_routed = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const auto &l = list[i];
        if (!routed(l.apid) || have.count({l.apid, l.count, l.fnv}) != 0)
            continue;
        if (!l.mark.empty()) {
            ++marked_routed;
            dropped.push_back(i + 1);
        }
    }
    for (std::size_t i = 0; i < sound.size(); ++i) {
        const auto &l = sound[i];
        if (routed(l.apid) && !rep[i] && have.count({l.apid, l.count, l.fnv}) == 0)
            unfiled_sound.push_back(sound_line[i]);
    }
    ASSERT_GT(dropped.size(), 100u);
    const auto f = fates(dir.file("accounting"));
    EXPECT_EQ(f.count("missing"), 0u);
    EXPECT_EQ(f.at("dropped-unsound"), dropped);
    // The sound packets not filed are dump-APID packets the program keeps
    // out: without the dump mark, or later parts of a dump whose start it
    // dropped while it had no dump file open.
    auto fate = [&f](const char *name) { return f.count(name) != 0 ? f.at(name) : std::vector<std::uint64_t>{}; };
    std::vector<std::uint64_t> kept = fate("not-dump-data");
    for (const std::uint64_t line : fate("no-dump-file")) {
        EXPECT_EQ(list[line - 1].apid, 0x320u) << line;
        kept.push_back(line);
    }
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, unfiled_sound);
    for (const std::uint64_t line : kept)
        EXPECT_EQ(list[line - 1].apid, 0x320u) << line;
    EXPECT_EQ(j["packet_list"]["dropped_unsound"], marked_routed);
    EXPECT_EQ(j["packet_list"]["missing"], 0);
    EXPECT_EQ(j["packet_list"]["filed_not_served"], 0);
    EXPECT_EQ(j["packet_list"]["filed"], n);

    // One problem per run of consecutive dropped counts, and nothing else.
    std::uint64_t in_runs = 0;
    for (const json &x : j["problems"]) {
        ASSERT_EQ(x["kind"], "dropped") << x.dump();
        in_runs += x["packets"].get<std::uint64_t>();
        EXPECT_EQ(x["time"]["source"], "packet-list");
        EXPECT_FALSE(x["time"]["before"].is_null() && x["time"]["after"].is_null()) << x.dump();
    }
    EXPECT_EQ(in_runs, marked_routed);
    EXPECT_EQ(j["problem_count"], zt::split_lines(r.err).size());
}

// The archives of the other programs, by their own filing rules: real files
// repeats and leaves the instrument APIDs out, merge_hk leaves them out and
// keeps repeats out, bandfold files only mission data, repeats and all.
struct Writer {
    const char *program;
    const char *rules;
    std::string answers;
};

class PasscheckWriters : public testing::TestWithParam<Writer> {};

TEST_P(PasscheckWriters, CompletePassByTheWritersRules)
{
    const Writer &w = GetParam();
    zt::TempDir dir;
    const auto p = run_pass({}, w.program, w.answers);
    ASSERT_EQ(p->res.status, 0) << p->res.err;
    const zt::Result r = passcheck(*p, p->list_path, dir.file("accounting"), {"--rules", w.rules});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const json j = json::parse(r.out);
    const json &l = j["packet_list"];
    std::size_t n = 0;
    archived(*p, n);
    ASSERT_GT(n, 0u) << p->res.err;
    EXPECT_EQ(l["filed"], n);
    EXPECT_EQ(l["missing"], 0);
    EXPECT_EQ(l["filed"].get<std::uint64_t>() + l["repeat_not_archived"].get<std::uint64_t>() +
                  l["apid_not_routed"].get<std::uint64_t>() + l["not_dump_data"].get<std::uint64_t>(),
              l["served"].get<std::uint64_t>());
    if (std::string(w.rules) == "real") {
        EXPECT_EQ(l["repeat_not_archived"], 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, PasscheckWriters,
                         // real: S-band, antenna 1, the times, the line it throws
                         // away, the packet service and its whole selector
                         // (every APID and VCID).
                         testing::Values(Writer{"real", "real", "1\n1\n20060902123456\n20060902130000\n\n1\n0\n0\n0\n63\n"},
                                         Writer{"merge_hk", "merge_hk", zt::dialogue_text({.band = "3"})},
                                         Writer{"bandfold", "bandfold", zt::dialogue_text({.band = "3"})},
                                         Writer{"bandfold_mid", "bandfold", zt::dialogue_text({.band = "3"})}),
                         [](const testing::TestParamInfo<Writer> &i) { return std::string(i.param.program); });

} // namespace
