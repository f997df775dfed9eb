// The join end to end: tovane_sim serves a generated pass to merge with a
// fault (records lost with an overrun, packets whose length lies, a cut);
// passcheck records the pass in a catalogue, passrefill plans the refills
// from it, merge runs them, passrefill joins them. The pass then holds the
// files an uncut run of the same pass files, byte for byte, nothing it held
// before the join is lost, and passcheck finds it complete. A refill of
// another pass is refused before anything is touched.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "chain.h"
#include "process.h"

namespace {

using nlohmann::json;

std::string write_request(const std::string &path, const zt::RunEnv &env, const std::string &band = "all")
{
    zt::write_file(path, "band = " + band + "\nantenna = 1\nstart = 20060902120000\nend = rest\nservice = 1\n"
                         "sband-archive = " + env.sband + "\nxband-archive = " + env.xband +
                         "\ndump-archive = " + env.dump + "\nzakn-log = " + env.logs +
                         "\ntlmpath = " + env.envfile + "\n");
    return path;
}

// Every archive file of a pass (kind folder and name -> bytes), hidden
// names too (nothing in the making may be left).
std::map<std::string, std::string> archive(const zt::RunEnv &env)
{
    std::map<std::string, std::string> out;
    for (const auto &[kind, dir] : {std::pair{"sband", env.sband}, {"xband", env.xband}, {"dump", env.dump}})
        for (const std::string &name : zt::list_dir(dir))
            out[std::string(kind) + "/" + name] = zt::read_file(dir + name);
    return out;
}

// The files that differ between two passes, by name, with their sizes (the
// bytes are too many to print).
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

std::set<std::uint32_t> hashes(const std::map<std::string, std::string> &files)
{
    std::set<std::uint32_t> out;
    for (const auto &[name, bytes] : files)
        for (const zt::Bytes &p : zt::split_packets(std::span(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size())))
            out.insert(zt::fnv1a32(p));
    return out;
}

// A fault case: the simulator's pass and the fault of the run to mend.
struct Case {
    const char *name;
    std::vector<std::string> pass;
    std::vector<std::string> fault;
    // An S-band rollover falls inside what the refill brought: the file it
    // starts is named after a packet before it (its own record time is in
    // no file name), at or before the uncut run's name.
    bool rollover_named_before = false;
    // Planned with --cut-after (the rest of the pass from the cut) instead
    // of from the catalogue.
    bool plan_cut_after = false;
    // The filing program (its rules for passcheck and the join).
    const char *program = "merge";
    const char *band = "all";   // real asks for one band: S or X
};

// A pass of 6,000 STS1 packets (running counts) with a housekeeping packet
// after every ninth, as raw packets for tovane_sim --replay: merge rolls its
// S-band file over at the 5,400th STS1 packet.
std::string sts_pass(const zt::TempDir &dir)
{
    std::string bytes;
    auto put = [&](unsigned apid, unsigned count, std::size_t len) {
        std::string p(len, '\0');
        p[0] = static_cast<char>(apid >> 8);
        p[1] = static_cast<char>(apid & 0xFF);
        p[2] = static_cast<char>(0xC0 | (count >> 8 & 0x3F));
        p[3] = static_cast<char>(count & 0xFF);
        p[4] = static_cast<char>((len - 7) >> 8);
        p[5] = static_cast<char>((len - 7) & 0xFF);
        for (std::size_t i = 6; i < len; ++i)
            p[i] = static_cast<char>(count * 13 + i);
        bytes += p;
    };
    for (unsigned i = 0; i < 6000; ++i) {
        put(0x5C4, i, 128);
        if (i % 9 == 8)
            put(0x420, i / 9, 80);
    }
    const std::string path = dir.file("sts.replay");
    zt::write_file(path, bytes);
    return path;
}

// The files of a pass with the name of each S-band file after the first
// taken from the other pass's file in the same place, when it is at or
// after its own (the rollover's file).
std::map<std::string, std::string> sband_names_of(std::map<std::string, std::string> files,
                                                  const std::map<std::string, std::string> &other)
{
    std::vector<std::string> mine, theirs;
    for (const auto &f : files)
        if (f.first.rfind("sband/", 0) == 0)
            mine.push_back(f.first);
    for (const auto &f : other)
        if (f.first.rfind("sband/", 0) == 0)
            theirs.push_back(f.first);
    for (std::size_t i = 1; i < mine.size() && i < theirs.size(); ++i)
        if (mine[i] != theirs[i] && mine[i] < theirs[i] && mine[i - 1] < mine[i]) {
            auto node = files.extract(mine[i]);
            node.key() = theirs[i];
            files.insert(std::move(node));
        }
    return files;
}

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

class RefillJoinRound : public ::testing::TestWithParam<Case> {};

TEST_P(RefillJoinRound, ThePassEndsInTheFilesOfAnUncutRun)
{
    Case c = GetParam();
    zt::TempDir dir;
    if (c.pass.empty())
        c.pass = {"--replay", sts_pass(dir)};
    // The uncut run.
    auto args = c.pass;
    args.insert(args.end(), {"--packet-list", dir.file("full.list")});
    auto full_sim = zt::start_sim(args);
    zt::RunEnv full_env(full_sim.port);
    const auto full = zt::run(zt::bin(c.program), {"--request", write_request(dir.file("full.request"), full_env, c.band)},
                              full_env.options());
    ASSERT_EQ(full.status, 0) << full.err;
    full_sim.proc.wait(std::chrono::seconds(10));

    // The run with the fault; the second client (the refills) is served whole.
    args = c.pass;
    args.insert(args.end(), c.fault.begin(), c.fault.end());
    // Every refill is a client of its own (one per loss: ten for the lying
    // lengths).
    args.insert(args.end(), {"--clients", "16", "--packet-list", dir.file("served.list")});
    auto sim = zt::start_sim(args);
    zt::RunEnv env(sim.port);
    const std::string request = write_request(dir.file("pass.request"), env, c.band);
    zt::run(zt::bin(c.program), {"--request", request}, env.options());
    const auto logs = zt::list_dir(env.logs);
    ASSERT_EQ(logs.size(), 1u);
    zt::write_file(dir.file("faulty.list"), zt::read_file(dir.file("served.list")));
    const std::string db = dir.file("catalog.db");
    const auto first = zt::run(zt::bin("passcheck"), {env.sband, env.xband, env.dump, "--log", env.logs + logs[0],
                                                      "--packet-list", dir.file("faulty.list"), "--catalog", db,
                                                      "--rules", c.program});
    ASSERT_EQ(first.status, 1) << first.out << first.err;
    ASSERT_FALSE(archive(env) == archive(full_env));

    const std::string out = dir.file("refills");
    std::vector<std::string> plan_args{"plan", "--request", request, "--out", out};
    if (c.plan_cut_after)
        plan_args.insert(plan_args.end(), {"--cut-after", zt::read_packet_list(dir.file("faulty.list")).back().time});
    else
        plan_args.insert(plan_args.end(), {"--catalog", db});
    const auto plan = zt::run(zt::bin("passrefill"), plan_args);
    ASSERT_EQ(plan.status, 0) << plan.err;
    std::vector<std::string> join_args{"join", "--request", request, "--rules", c.program};
    for (const std::string &d : zt::list_dir(out + "/")) {
        const std::string r = out + "/" + d + "/request";
        const auto refill = zt::run(zt::bin(c.program), {"--request", r}, env.options());
        ASSERT_EQ(refill.status, 0) << r << ": " << refill.err << plan.out;
        join_args.push_back(r);
    }
    ASSERT_GT(join_args.size(), 5u) << plan.out;
    const auto before = archive(env);
    if (c.rollover_named_before) {
        // The cut came before the rollover: the pass has one S-band file.
        ASSERT_EQ(std::count_if(before.begin(), before.end(), [](const auto &f) { return f.first.rfind("sband/", 0) == 0; }), 1);
    }
    const auto join = zt::run(zt::bin("passrefill"), join_args);
    ASSERT_EQ(join.status, 0) << join.out << join.err;
    sim.proc.wait(std::chrono::seconds(10));

    const auto after = archive(env);
    const auto uncut = archive(full_env);
    EXPECT_EQ(c.rollover_named_before, sband_names_of(after, uncut) != after) << plan.out << join.out;
    EXPECT_TRUE((c.rollover_named_before ? sband_names_of(after, uncut) : after) == uncut) << "the files differ from those of the uncut run:\n"
                                << differences(after, uncut) << plan.out << join.out;
    const auto held_after = hashes(after);
    for (const std::uint32_t h : hashes(before))
        EXPECT_EQ(held_after.count(h), 1u) << "a packet held before the join is gone";
    const auto check = zt::run(zt::bin("passcheck"), {env.sband, env.xband, env.dump, "--packet-list",
                                                      dir.file("full.list"), "--json", "--rules", c.program});
    EXPECT_EQ(check.status, 0) << check.err;

    // Joining again changes nothing.
    const auto twice = zt::run(zt::bin("passrefill"), join_args);
    EXPECT_EQ(twice.status, 0) << twice.err;
    EXPECT_TRUE(archive(env) == after) << twice.out;
}

const std::vector<std::string> PASS{"--generate", "1500", "--seed", "11", "--md-group", "6"};

INSTANTIATE_TEST_SUITE_P(
    Faults, RefillJoinRound,
    ::testing::Values(Case{"RecordOverrunLosesAGroupStart", PASS, {"--record-overrun-at", "40"}},
                      Case{"RecordOverrunLosesADumpPart", PASS, {"--record-overrun-at", "62"}},
                      Case{"RealXBandRecordOverrun", PASS, {"--record-overrun-at", "20"}, false, false, "real", "X"},
                      Case{"RealSBandCutPass", PASS, {"--drop-after", "10"}, false, false, "real", "S"},
                      Case{"LyingLengths", PASS, {"--bad-packet-length-every", "140"}},
                      Case{"CutPass", PASS, {"--drop-after", "30"}},
                      // A pass of status packets (sts_pass), cut before merge
                      // rolls its S-band file over; planned from the
                      // catalogue (which asks for the cut S-band file from
                      // its start) and with --cut-after (the rest only).
                      Case{"CutPassWithSBandRollover", {}, {"--drop-after", "40"}, false},
                      Case{"CutPassWithSBandRolloverInTheRest", {}, {"--drop-after", "40"}, true, true}),
    [](const auto &c) { return std::string(c.param.name); });

TEST(RefillJoinRefusal, ARefillOfAnotherPassIsRefusedBeforeAnythingIsTouched)
{
    // A refill request naming another antenna, band or service, or a range
    // outside the pass's request, is another pass's refill: one line, status
    // 2, and the pass as it was, even when a good refill is named first.
    zt::TempDir dir;
    for (const char *d : {"pass", "pass/sband", "pass/xband", "pass/dump", "r", "r/sband", "r/xband", "r/dump"})
        ::mkdir(dir.file(d).c_str(), 0777);
    const std::string pass = dir.file("pass.request");
    zt::write_file(pass, "band = X\nantenna = 1\nstart = 20060902120000\nend = 20060902130000\nservice = 1\n"
                         "sband-archive = " + dir.file("pass/sband/") + "\nxband-archive = " + dir.file("pass/xband/") +
                         "\ndump-archive = " + dir.file("pass/dump/") + "\n");
    // One packet held, one the refill would bring.
    const std::string held = std::string("\x01\xCA\xC0\x01\x00\x01", 6) + "ab";
    const std::string more = std::string("\x01\xCA\xC0\x02\x00\x01", 6) + "cd";
    zt::write_file(dir.file("pass/xband/20060902_1200000000"), held);
    zt::write_file(dir.file("r/xband/20060902_1200000000"), held + more);
    auto refill = [&](const std::string &name, const std::string &keys) {
        const std::string path = dir.file(name);
        zt::write_file(path, keys + "service = 1\nsband-archive = " + dir.file("r/sband/") +
                                 "\nxband-archive = " + dir.file("r/xband/") + "\ndump-archive = " +
                                 dir.file("r/dump/") + "\n");
        return path;
    };
    const std::string good = refill("good", "band = x\nantenna = 1\nstart = 20060902120000\nend = 20060902120100\n");
    const struct {
        const char *keys;
        const char *why;
    } cases[] = {
        {"band = X\nantenna = 9\nstart = 20060902120000\nend = 20060902120100\n", "it names antenna 9, the pass 1"},
        {"band = S\nantenna = 1\nstart = 20060902120000\nend = 20060902120100\n", "it names band S, the pass X"},
        {"band = X\nantenna = 1\nstart = 20060901120000\nend = 20060901120100\n",
         "its range 20060901120000 to 20060901120100 is not inside the pass's 20060902120000 to 20060902130000"},
        {"band = X\nantenna = 1\nstart = 20060902125900\nend = 20060902130100\n",
         "its range 20060902125900 to 20060902130100 is not inside the pass's 20060902120000 to 20060902130000"},
        {"band = X\nantenna = 1\nstart = 20060902125900\nend = rest\n",
         "its range 20060902125900 to rest is not inside the pass's 20060902120000 to 20060902130000"},
    };
    for (const auto &c : cases) {
        const std::string bad = refill("bad", c.keys);
        const auto r = zt::run(zt::bin("passrefill"), {"join", "--request", pass, good, bad});
        EXPECT_EQ(r.status, 2) << c.keys;
        EXPECT_EQ(r.out, "") << c.keys;
        EXPECT_EQ(r.err, "passrefill: " + bad + ": not a refill of this pass: " + c.why + "\n") << c.keys;
        EXPECT_EQ(zt::list_dir(dir.file("pass/xband/")), std::vector<std::string>{"20060902_1200000000"});
        EXPECT_EQ(zt::read_file(dir.file("pass/xband/20060902_1200000000")), held) << c.keys;
    }
    const auto r = zt::run(zt::bin("passrefill"), {"join", "--request", pass, good});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(zt::read_file(dir.file("pass/xband/20060902_1200000000")), held + more);
}

} // namespace
