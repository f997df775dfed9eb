// passcheck on whole passes: tovane_sim serves a generated pass, merge files
// it, passcheck checks the archives against the run log and the simulator's
// packet list. A complete pass checks complete and every served packet is
// accounted for; the same pass with the connection dropped part-way reports
// exactly the served packets that never reached the archives.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "chain.h"
#include "process.h"

namespace {

using nlohmann::json;

constexpr const char *PACKETS = "1500";
constexpr const char *SEED = "5";

struct Pass {
    std::unique_ptr<zt::RunEnv> env;
    std::string list;
    zt::Result merge;
    std::string log() const
    {
        const auto names = zt::list_dir(env->logs);
        return names.size() == 1 ? env->logs + names[0] : std::string();
    }
};

// Serves the generated pass to merge (all bands, the packet service), or to
// another program with its dialogue.
Pass run_pass(const zt::TempDir &dir, const std::string &tag, const std::vector<std::string> &faults = {},
              const std::string &program = "merge", const std::string &answers = zt::dialogue_text({.band = "3"}))
{
    Pass p;
    p.list = dir.file(tag + ".list");
    std::vector<std::string> args{"--generate", PACKETS, "--seed", SEED, "--packet-list", p.list};
    args.insert(args.end(), faults.begin(), faults.end());
    auto sim = zt::start_sim(args);
    p.env = std::make_unique<zt::RunEnv>(sim.port);
    p.merge = zt::run(zt::bin(program), {}, p.env->options(answers));
    sim.proc.wait();
    return p;
}

zt::Result passcheck(const Pass &p, const std::string &list, const std::string &accounting,
                     const std::vector<std::string> &more = {})
{
    std::vector<std::string> args{p.env->sband, p.env->xband, p.env->dump, "--packet-list", list,
                                  "--accounting", accounting, "--json"};
    if (!p.log().empty()) {
        args.push_back("--log");
        args.push_back(p.log());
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
    const Pass p = run_pass(dir, "full");
    ASSERT_EQ(p.merge.status, 0) << p.merge.err;

    const zt::Result r = passcheck(p, p.list, dir.file("accounting"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const json j = json::parse(r.out);
    const json &l = j["packet_list"];

    const auto list = zt::read_packet_list(p.list);
    const auto rep = repeats(list);
    std::size_t n_archived = 0;
    archived(p, n_archived);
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
    const Pass full = run_pass(dir, "full");
    ASSERT_EQ(full.merge.status, 0) << full.merge.err;
    const Pass cut = run_pass(dir, "cut", {"--drop-after", "25"});
    ASSERT_EQ(cut.merge.status, 2) << cut.merge.err;

    const zt::Result r = passcheck(cut, full.list, dir.file("accounting"));
    EXPECT_EQ(r.status, 1) << r.err;
    const json j = json::parse(r.out);

    // The oracle: the served packets after the last one that reached the
    // archives, that merge would have filed.
    const auto list = zt::read_packet_list(full.list);
    const auto rep = repeats(list);
    std::size_t n = 0;
    const auto have = archived(cut, n);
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

    EXPECT_EQ(fates(dir.file("accounting"))["missing"], expected);
    EXPECT_EQ(j["packet_list"]["missing"], expected.size());
    EXPECT_EQ(j["packet_list"]["received_through"], last_filed);
    EXPECT_EQ(j["packet_list"]["filed"], n);
    EXPECT_FALSE(j["run_log"]["normal_end"]);
    EXPECT_NE(r.err.find("the run ended with an error: ZAK_tlm_recv() Error"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("APID 05C4: served packets counts "), std::string::npos) << r.err;

    // Against its own packet list every packet it was served was filed; what
    // is torn is what the drop cut short.
    const zt::Result own = passcheck(cut, cut.list, dir.file("accounting-own"));
    EXPECT_EQ(own.status, 1) << own.err;
    const json o = json::parse(own.out);
    EXPECT_EQ(o["packet_list"]["missing"], 0);
    EXPECT_EQ(o["packet_list"]["filed"], n);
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
    const Pass p = run_pass(dir, "pass", {}, w.program, w.answers);
    ASSERT_EQ(p.merge.status, 0) << p.merge.err;
    const zt::Result r = passcheck(p, p.list, dir.file("accounting"), {"--rules", w.rules});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const json j = json::parse(r.out);
    const json &l = j["packet_list"];
    std::size_t n = 0;
    archived(p, n);
    ASSERT_GT(n, 0u) << p.merge.err;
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
