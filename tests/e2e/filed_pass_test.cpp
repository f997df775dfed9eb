// A filed pass is never destroyed by another run of its request. A pass is
// run whole from a request file; then the same request runs again while the
// server cuts the pass after a few deliveries (a timer that fired twice, an
// operator re-running yesterday's request). Without --again the programs
// that keep a run log refuse before they connect; with it (and bandfold,
// which keeps no log, at once) the run files beside the first run's files:
// every byte the first run filed is still there, passcheck of the pass with
// the first run's log reports the first pass as before, and the catalogue
// keeps its COMPLETE entry when the cut run is checked. A run log that
// holds only failed telemetry opens is no run: a retry appends to it, each
// failed open's line ending with its newline.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "chain.h"
#include "pg_server.h"
#include "process.h"

namespace {

using nlohmann::json;
using Tree = std::map<std::string, std::string>;  // folder/name -> bytes

// A generated pass with mission-data groups and dumps.
const std::vector<std::string> kPass{"--generate", "1505", "--seed", "11", "--md-group", "6"};

struct Program {
    const char *name;
    const char *band;  // S, X or all
    const char *end;   // rest, or a time (the older dialogue's programs)
    const char *rules; // passcheck --rules for its archives, "" where passcheck reads no log of it
    bool run_log = true;
};

void PrintTo(const Program &p, std::ostream *os)
{
    *os << p.name;
}

std::string write_request(const std::string &path, const zt::RunEnv &env, const Program &p)
{
    zt::write_file(path, "band = " + std::string(p.band) + "\nantenna = 1\nstart = 20060902120000\nend = " + p.end +
                             "\nservice = 1\nsband-archive = " + env.sband + "\nxband-archive = " + env.xband +
                             "\ndump-archive = " + env.dump + "\nzakn-log = " + env.logs + "\ntlmpath = " +
                             env.envfile + "\n");
    return path;
}

// Every file of the pass's four folders.
Tree tree(const zt::RunEnv &env)
{
    Tree out;
    for (const auto &[kind, d] :
         {std::pair{"sband", env.sband}, {"xband", env.xband}, {"dump", env.dump}, {"log", env.logs}})
        for (const std::string &name : zt::list_dir(d))
            out[std::string(kind) + "/" + name] = zt::read_file(d + name);
    return out;
}

// What of `before` is not in `after` byte for byte, and what `after` holds
// besides that is not <name>.<digits> beside a file of `before`.
std::string damage(const Tree &before, const Tree &after)
{
    std::string out;
    for (const auto &[name, bytes] : before)
        if (!after.count(name))
            out += "  " + name + " is gone\n";
        else if (after.at(name) != bytes)
            out += "  " + name + ": " + std::to_string(bytes.size()) + " bytes, now " +
                   std::to_string(after.at(name).size()) + "\n";
    for (const auto &[name, bytes] : after) {
        if (before.count(name))
            continue;
        const auto dot = name.rfind('.');
        const std::string pid = dot == std::string::npos ? std::string() : name.substr(dot + 1);
        const bool beside = !pid.empty() && pid.find_first_not_of("0123456789") == std::string::npos &&
                            before.count(name.substr(0, dot)) != 0;
        if (!beside)
            out += "  " + name + " is new and not beside a file of the first run\n";
    }
    return out;
}

// passcheck's JSON report without its notes (where another run's files are
// listed as set aside).
json report_without_notes(const std::string &out)
{
    json j = json::parse(out);
    j.erase("notes");
    return j;
}

// One pass run whole, then run again while the server cuts it.
struct FiledPass {
    zt::TempDir dir;
    std::unique_ptr<zt::RunEnv> env;
    std::string request, first_log;
    Tree first;
    zt::Result whole;

    explicit FiledPass(const Program &p)
    {
        auto sim = zt::start_sim(kPass);
        env = std::make_unique<zt::RunEnv>(sim.port);
        request = write_request(dir.file("pass.conf"), *env, p);
        whole = zt::run(zt::bin(p.name), {"--request", request}, env->options());
        sim.proc.wait(std::chrono::seconds(10));
        first = tree(*env);
        if (p.run_log) {
            const auto logs = zt::list_dir(env->logs);
            if (logs.size() == 1)
                first_log = env->logs + logs[0];
        }
    }
    // The same request again, against a server that cuts the pass after
    // `deliveries` deliveries.
    zt::Result again(const Program &p, const std::vector<std::string> &more, int deliveries = 5)
    {
        auto args = kPass;
        args.insert(args.end(), {"--drop-after", std::to_string(deliveries)});
        auto sim = zt::start_sim(args);
        zt::write_envfile(env->envfile, sim.port);
        std::vector<std::string> a{"--request", request};
        a.insert(a.end(), more.begin(), more.end());
        zt::Result r = zt::run(zt::bin(p.name), a, env->options());
        sim.proc.stop();
        return r;
    }
    zt::Result check(const Program &p, const std::string &log, const std::vector<std::string> &more = {}) const
    {
        std::vector<std::string> a{env->sband, env->xband, env->dump, "--log", log, "--json", "--rules", p.rules};
        a.insert(a.end(), more.begin(), more.end());
        return zt::run(zt::bin("passcheck"), a);
    }
};

class SecondRun : public testing::TestWithParam<Program> {};

TEST_P(SecondRun, NeverChangesAByteTheFirstRunFiled)
{
    const Program &p = GetParam();
    FiledPass pass(p);
    ASSERT_EQ(pass.whole.status, 0) << pass.whole.err;
    ASSERT_FALSE(pass.first.empty());
    const bool checked = p.run_log && *p.rules != '\0';
    zt::Result report;
    if (checked) {
        ASSERT_FALSE(pass.first_log.empty());
        report = pass.check(p, pass.first_log);
        ASSERT_EQ(report.status, 0) << report.out << report.err;
    }

    if (p.run_log) {
        // Refused before connecting: one line naming the log, nothing new.
        const zt::Result refused = pass.again(p, {});
        EXPECT_EQ(refused.status, 252) << refused.err;
        EXPECT_EQ(refused.err, std::string(p.name) + ": run log " + pass.first_log +
                                   " holds a run of this pass that received data; its files are kept: to run the "
                                   "pass again beside it, add --again (again = true in a request file)\n");
        EXPECT_EQ(tree(*pass.env), pass.first) << damage(pass.first, tree(*pass.env));
    }

    const zt::Result cut = pass.again(p, p.run_log ? std::vector<std::string>{"--again"} : std::vector<std::string>{});
    EXPECT_NE(cut.err.find("Archive file of an earlier run kept: "), std::string::npos) << cut.err;
    if (p.run_log) {
        EXPECT_NE(cut.err.find("Run log of an earlier run kept: " + pass.first_log + "; writing into "),
                  std::string::npos)
            << cut.err;
    }
    const Tree after = tree(*pass.env);
    EXPECT_EQ(damage(pass.first, after), "");
    EXPECT_GT(after.size(), pass.first.size());

    if (checked) {
        // The first run's account of the pass, as before: the cut run's
        // files are set aside, each listed.
        const zt::Result again = pass.check(p, pass.first_log);
        EXPECT_EQ(again.status, 0) << again.out << again.err;
        EXPECT_EQ(report_without_notes(again.out), report_without_notes(report.out));
        const json notes = json::parse(again.out)["notes"];
        std::size_t aside = 0;
        for (const auto &n : notes)
            aside += n.get<std::string>().find("another run's file, set aside") != std::string::npos;
        std::size_t beside = 0;
        for (const auto &[name, bytes] : after)
            beside += !pass.first.count(name) && !name.starts_with("log/");
        EXPECT_EQ(aside, beside) << notes;
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, SecondRun,
                         testing::Values(Program{"merge", "all", "rest", "merge"},
                                         Program{"merge_hk", "all", "rest", "merge_hk"},
                                         Program{"merge_brief", "all", "rest", ""},
                                         Program{"real", "S", "20060902235959", "real"},
                                         Program{"passfold", "all", "rest", ""},
                                         Program{"bandfold", "all", "rest", "", false},
                                         Program{"bandfold_mid", "all", "rest", "", false}),
                         [](const testing::TestParamInfo<Program> &i) { return std::string(i.param.name); });

class SecondRunCatalogue : public testing::TestWithParam<std::string> {};

// The cut run checked with its own log is INCOMPLETE: passcheck says so by
// its status, and says in one line that the catalogue keeps the COMPLETE
// entry, which it does. The whole run checked again replaces it as ever.
TEST_P(SecondRunCatalogue, KeepsTheCompleteEntry)
{
    const Program p{"merge", "all", "rest", "merge"};
    FiledPass pass(p);
    std::string db = pass.dir.file("catalog.db");
    if (GetParam() == "postgresql") {
        std::string why;
        zt::PgServer *server = zt::shared_pg_server(why);
        if (server == nullptr)
            GTEST_SKIP() << why;
        db = server->new_database(why);
        ASSERT_FALSE(db.empty()) << why;
    }
    ASSERT_EQ(pass.whole.status, 0) << pass.whole.err;
    const zt::Result first = pass.check(p, pass.first_log, {"--catalog", db});
    ASSERT_EQ(first.status, 0) << first.out << first.err;
    EXPECT_EQ(first.err, "");

    pass.again(p, {"--again"});
    std::string second_log;
    for (const std::string &name : zt::list_dir(pass.env->logs))
        if (pass.env->logs + name != pass.first_log)
            second_log = pass.env->logs + name;
    ASSERT_FALSE(second_log.empty());
    const zt::Result cut = pass.check(p, second_log, {"--catalog", db});
    EXPECT_EQ(cut.status, 1) << cut.out << cut.err;
    EXPECT_EQ(json::parse(cut.out)["verdict"], "INCOMPLETE") << cut.out;
    // The check's problems, then the one line.
    EXPECT_TRUE(cut.err.ends_with("\npasscheck: the catalogue keeps the pass's COMPLETE entry; this check's "
                                  "INCOMPLETE entry is not recorded\n"))
        << cut.err;
    const auto listed = [&] {
        const zt::Result r = zt::run(zt::bin("passcatalog"), {db, "--json"});
        EXPECT_EQ(r.status, 0) << r.err;
        return json::parse(r.out)["passes"];
    };
    json passes = listed();
    ASSERT_EQ(passes.size(), 1u) << passes;
    EXPECT_EQ(passes[0]["verdict"], "COMPLETE") << passes;

    const zt::Result recheck = pass.check(p, pass.first_log, {"--catalog", db});
    EXPECT_EQ(recheck.status, 0) << recheck.out << recheck.err;
    EXPECT_EQ(recheck.err, "");
    EXPECT_EQ(listed(), passes);
}

INSTANTIATE_TEST_SUITE_P(Engines, SecondRunCatalogue, testing::Values("sqlite", "postgresql"),
                         [](const testing::TestParamInfo<std::string> &i) { return i.param; });

// Failed telemetry opens leave the run log with whole lines, and a log that
// holds nothing else is no filed run: the next attempt appends to it and
// runs. Once a run received data, a run without --again is refused.
TEST(RunLogRetry, FailedOpensAreWholeLinesAndNoRun)
{
    const Program p{"merge", "all", "rest", "merge"};
    auto sim = zt::start_sim(kPass);
    zt::RunEnv env(sim.port);
    zt::TempDir dir;
    const std::string request = write_request(dir.file("pass.conf"), env, p);
    zt::write_file(env.envfile, "2 1 010203040506 0a0b0c0d0e0f 127.0.0.1\n");  // nothing listens on port 1
    for (int attempt = 0; attempt < 2; ++attempt) {
        const zt::Result failed = zt::run(zt::bin("merge"), {"--request", request}, env.options());
        EXPECT_EQ(failed.status, 255) << failed.err;
    }
    const auto logs = zt::list_dir(env.logs);
    ASSERT_EQ(logs.size(), 1u);
    const std::string log = env.logs + logs[0];
    const std::string text = zt::read_file(log);
    const std::string summary =
        "ZAK_tlm_open: sat 33, mode 2, type 2, ant 1, band 241, cpntype 1, vc [0,0], pc [0,0,0,0]\n";
    ASSERT_TRUE(text.starts_with(summary)) << text;
    const std::string failed_line = text.substr(summary.size(), text.find('\n', summary.size()) + 1 - summary.size());
    EXPECT_TRUE(failed_line.starts_with("ZAK_tlm_open() Error [")) << text;
    EXPECT_TRUE(failed_line.ends_with("]\n")) << text;
    EXPECT_EQ(text, summary + failed_line + summary + failed_line);

    zt::write_envfile(env.envfile, sim.port);
    const zt::Result run = zt::run(zt::bin("merge"), {"--request", request}, env.options());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(zt::read_file(log).starts_with(text + summary)) << zt::read_file(log);
    EXPECT_EQ(zt::list_dir(env.logs), logs);
    const zt::Result check = zt::run(zt::bin("passcheck"), {env.sband, env.xband, env.dump, "--log", log});
    EXPECT_EQ(check.status, 0) << check.out << check.err;

    const zt::Result refused = zt::run(zt::bin("merge"), {"--request", request}, env.options());
    EXPECT_EQ(refused.status, 252) << refused.err;
}

} // namespace
