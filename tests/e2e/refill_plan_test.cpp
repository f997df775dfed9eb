// A refill planned as a real station plans it: no packet list (no real
// server gives one). A pass loses the records of one delivery (a record that
// runs past its delivery); passcheck places the losses by the archive file
// names alone; passrefill plans from passcheck's JSON as it is; merge runs
// the refill requests against the same simulated pass; the join brings the
// lost packets back. The pass then holds what an uncut run files, and
// passcheck finds it complete, without the list and against the first
// client's list, which the refill's serving left as it was.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "chain.h"
#include "process.h"

namespace {

using nlohmann::json;

const std::vector<std::string> kPass{"--generate", "1500", "--seed", "11", "--md-group", "6"};

std::string write_request(const zt::TempDir &dir, const zt::RunEnv &env)
{
    const std::string path = dir.file("pass.request");
    zt::write_file(path, "band = all\nantenna = 1\nstart = 20060902120000\nend = rest\nservice = 1\n"
                         "sband-archive = " + env.sband + "\nxband-archive = " + env.xband +
                         "\ndump-archive = " + env.dump + "\nzakn-log = " + env.logs +
                         "\ntlmpath = " + env.envfile + "\n");
    return path;
}

std::map<std::string, std::string> archive(const zt::RunEnv &env)
{
    std::map<std::string, std::string> out;
    for (const auto &[kind, dir] : {std::pair{"sband", env.sband}, {"xband", env.xband}, {"dump", env.dump}})
        for (const std::string &name : zt::list_dir(dir))
            out[std::string(kind) + "/" + name] = zt::read_file(dir + name);
    return out;
}

TEST(RefillPlanWithoutList, LossesPlacedByFileNamesAreRefilledFromPasschecksJson)
{
    zt::TempDir dir;
    // The uncut pass, for comparison.
    auto args = kPass;
    auto full_sim = zt::start_sim(args);
    zt::RunEnv full_env(full_sim.port);
    ASSERT_EQ(zt::run(zt::bin("merge"), {"--request", write_request(dir, full_env)}, full_env.options()).status, 0);
    full_sim.proc.wait(std::chrono::seconds(10));
    std::remove(dir.file("pass.request").c_str());

    // The pass losing the records of its 20th delivery; the second client
    // (the refill) is served whole.
    args.insert(args.end(), {"--clients", "2", "--record-overrun-at", "20", "--packet-list", dir.file("served.list")});
    auto sim = zt::start_sim(args);
    zt::RunEnv env(sim.port);
    const std::string request = write_request(dir, env);
    ASSERT_EQ(zt::run(zt::bin("merge"), {"--request", request}, env.options()).status, 0);
    const auto logs = zt::list_dir(env.logs);
    ASSERT_EQ(logs.size(), 1u);
    const std::string log = env.logs + logs[0];
    const std::string served = zt::read_file(dir.file("served.list"));

    // Checked as a station checks it: the archives and the run log.
    const auto first = zt::run(zt::bin("passcheck"), {env.sband, env.xband, env.dump, "--log", log, "--json"});
    ASSERT_EQ(first.status, 1) << first.err;
    const json report = json::parse(first.out);
    int losses = 0;
    for (const auto &p : report["problems"])
        if (p["kind"] == "loss") {
            ++losses;
            EXPECT_EQ(p["time"]["source"], "file-names") << p;
        }
    ASSERT_GT(losses, 0) << first.out;
    zt::write_file(dir.file("check.json"), first.out);

    const std::string out = dir.file("refills");
    const auto plan = zt::run(zt::bin("passrefill"),
                              {"plan", "--request", request, "--losses", dir.file("check.json"), "--out", out});
    ASSERT_EQ(plan.status, 0) << plan.err;
    std::vector<std::string> refills;
    for (const std::string &d : zt::list_dir(out + "/"))
        refills.push_back(out + "/" + d + "/request");
    ASSERT_FALSE(refills.empty()) << plan.out;
    std::vector<std::string> refill_logs;
    for (const std::string &r : refills) {
        const auto again = zt::run(zt::bin("merge"), {"--request", r}, env.options());
        ASSERT_EQ(again.status, 0) << r << ": " << again.err;
        const std::string logdir = r.substr(0, r.size() - 7) + "log/";
        for (const std::string &name : zt::list_dir(logdir))
            refill_logs.insert(refill_logs.end(), {"--refill-log", logdir + name});
    }
    std::vector<std::string> join_args{"join", "--request", request};
    join_args.insert(join_args.end(), refills.begin(), refills.end());
    const auto join = zt::run(zt::bin("passrefill"), join_args);
    ASSERT_EQ(join.status, 0) << join.out << join.err;
    EXPECT_EQ(sim.proc.wait(std::chrono::seconds(10)), 0);
    EXPECT_EQ(archive(env), archive(full_env)) << "the files differ from those of the uncut run\n"
                                               << plan.out << join.out;

    // The first client's list is as the lossy run left it; the refill's
    // serving is listed apart.
    EXPECT_EQ(zt::read_file(dir.file("served.list")), served);
    EXPECT_FALSE(zt::read_file(dir.file("served.list.2")).empty());

    // Checked again without the list: nothing lost. (The pass ends inside a
    // mission-data group, which without the list passcheck cannot tell from
    // a group cut short: the uncut run's check says the same.)
    std::vector<std::string> check{env.sband, env.xband, env.dump, "--log", log};
    check.insert(check.end(), refill_logs.begin(), refill_logs.end());
    auto json_check = check;
    json_check.push_back("--json");
    const auto plain = zt::run(zt::bin("passcheck"), json_check);
    const json report_after = json::parse(plain.out);   // kept: the loop reads into it
    for (const auto &p : report_after["problems"])
        EXPECT_TRUE(p["kind"] != "loss" && p["kind"] != "dropped" && p["kind"] != "cut") << p;
    // Against the first client's list: complete.
    check.insert(check.end(), {"--packet-list", dir.file("served.list")});
    const auto listed = zt::run(zt::bin("passcheck"), check);
    EXPECT_EQ(listed.status, 0) << listed.out << listed.err;
}

} // namespace
