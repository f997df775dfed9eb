// What a run does with input and surroundings it cannot trust, end to end:
// packets whose length field claims more than their record holds and a
// record that runs past its delivery (neither is filed or forwarded, each is
// named, the run goes on); a symbolic link planted under the next archive or
// log name (never followed); two runs filing into the same directories at
// once (neither writes into a file or run log the other has filed into);
// and output that could not be written (the run's end says so, and the exit
// status is 3).
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <future>
#include <map>
#include <set>
#include <thread>

#include "fault_chain.h"

namespace {

// The APIDs merge routes; a packet of another APID is never filed, sound or
// not.
const std::set<unsigned> kRouted{0x5C4, 0x5C6, 0x5C8, 0x420, 0x428, 0x440, 0x542, 0x5C2, 0x1CA, 0x1CB, 0x320};

std::vector<zt::ListedPacket> sound_only(const std::vector<zt::ListedPacket> &list)
{
    std::vector<zt::ListedPacket> v;
    std::copy_if(list.begin(), list.end(), std::back_inserter(v), [](const auto &p) { return p.mark.empty(); });
    return v;
}

std::size_t lines_starting(const std::string &text, const std::string &head)
{
    const auto lines = zt::split_lines(text);
    return static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(), [&head](const std::string &l) { return l.rfind(head, 0) == 0; }));
}

TEST(UnsoundRecords, MergeFilesAndForwardsExactlyTheSoundPackets)
{
    auto run = wr::run({.sim_args = {"--generate", "2000", "--bad-packet-length-every", "37",
                                     "--record-overrun-at", "5"}, .stdin_text = ft::all_bands_text()});
    EXPECT_EQ(run->res.status, 0) << run->res.err;
    EXPECT_TRUE(run->res.err.ends_with("Exiting\n"));
    const auto served = run->served();
    const ft::Expected want = ft::merge_filing(sound_only(served));
    FT_EXPECT_FILED(*run, want);
    EXPECT_TRUE(ft::same_packets(ft::monitor_packets(*run), want.monitor));

    // One line per routed packet that does not fit its record, naming it.
    std::size_t bad = 0;
    for (const auto &p : served)
        if (p.mark == "length" && kRouted.count(p.apid) != 0) {
            ++bad;
            // the simulator's packet claims 256 bytes more than its record holds
            char line[128];
            std::snprintf(line, sizeof line, "Packet dropped: APID %04X claims %zu bytes, its record holds %zu\n",
                          p.apid, p.length + 256, p.length);
            EXPECT_NE(run->res.err.find(line), std::string::npos) << line;
        }
    ASSERT_GT(bad, 10u);
    EXPECT_EQ(lines_starting(run->res.err, "Packet dropped: "), bad);
    EXPECT_EQ(lines_starting(run->run_log(), "Packet dropped: "), bad);

    // The record that runs past its delivery: one line with its number in
    // the delivery and the bytes it drops with the records after it.
    const auto overrun = std::count_if(served.begin(), served.end(), [](const auto &p) { return p.mark == "overrun"; });
    const auto lost = std::count_if(served.begin(), served.end(), [](const auto &p) { return p.mark == "lost"; });
    ASSERT_EQ(overrun, 1);
    ASSERT_GT(lost, 0);
    EXPECT_EQ(lines_starting(run->res.err, "Record "), 1u) << run->res.err;
    EXPECT_EQ(lines_starting(run->run_log(), "Record "), 1u);
    const auto at = run->res.err.find("Record ");
    ASSERT_NE(at, std::string::npos);
    const std::string line = run->res.err.substr(at, run->res.err.find('\n', at) - at);
    EXPECT_TRUE(line.find(" runs past its delivery: ") != std::string::npos && line.ends_with(" bytes dropped"))
        << line;
}

// passfold and bandfold: whatever they file is whole packets, and the
// unsound packets they would have filed are named.
TEST(UnsoundRecords, PassfoldAndBandfoldFileWholePackets)
{
    for (const char *program : {"passfold", "bandfold"}) {
        SCOPED_TRACE(program);
        auto run = wr::run({.program = program,
                            .sim_args = {"--generate", "2000", "--bad-packet-length-every", "23",
                                         "--record-overrun-at", "3"}, .stdin_text = ft::all_bands_text()});
        EXPECT_EQ(run->res.status, 0) << run->res.err;
        EXPECT_TRUE(ft::whole_packets(run->env->sband));
        EXPECT_TRUE(ft::whole_packets(run->env->xband));
        EXPECT_TRUE(ft::whole_packets(run->env->dump));
        EXPECT_EQ(ft::packets_of_file(run->monitor_path).size(), zt::split_packets(run->monitor_path).size());
        EXPECT_GT(lines_starting(run->res.err, "Packet dropped: APID "), 0u);
        EXPECT_EQ(lines_starting(run->res.err, "Record "), 1u);
    }
    // bandfold's X-band files hold exactly the sound mission data.
    auto run = wr::run({.program = "bandfold", .sim_args = {"--generate", "2000", "--bad-packet-length-every", "23"}, .stdin_text = ft::all_bands_text()});
    const ft::Expected want = ft::merge_filing(sound_only(run->served()));
    EXPECT_TRUE(ft::same_packets(ft::filed(run->env->xband), want.xband));
}

// A symbolic link planted under the name a run opens next is never followed:
// the name is reported like any that cannot be opened, and what the link
// points at is left as it was.
TEST(PlantedLinks, ArchiveAndRunLogNamesAreNotFollowed)
{
    zt::TempDir elsewhere;
    const std::string victim = elsewhere.file("operators_file");
    const std::string precious = "not to be touched\n";
    zt::write_file(victim, precious);
    {
        // merge's first S-band file, onto an existing file; its first
        // X-band file, onto a name that does not exist yet.
        zt::TempDir sband, xband;
        ASSERT_EQ(symlink(victim.c_str(), (sband.prefix() + "20060902_1234560000").c_str()), 0);
        auto first = wr::run({.sim_args = {"--generate", "300"}, .stdin_text = ft::all_bands_text(), .env = {{"SBAND_ARCHIVE", sband.prefix()}}});
        ASSERT_EQ(first->res.status, 3) << first->res.err;
        EXPECT_NE(first->res.err.find("FILENAME = " + sband.prefix() + "20060902_1234560000\nBad file open\n"),
                  std::string::npos)
            << first->res.err;
        EXPECT_NE(first->res.err.find("failed: S-band archive\n"), std::string::npos);
        EXPECT_EQ(zt::read_file(victim), precious);
        EXPECT_EQ(zt::list_dir(elsewhere.path()), std::vector<std::string>{"operators_file"});

        // the X-band file: a dangling link is not created through either
        const auto names = zt::list_dir(first->env->xband);
        ASSERT_FALSE(names.empty());
        ASSERT_EQ(symlink(elsewhere.file("new_file").c_str(), (xband.prefix() + names[0]).c_str()), 0);
        auto second = wr::run({.sim_args = {"--generate", "300"}, .stdin_text = ft::all_bands_text(), .env = {{"XBAND_ARCHIVE", xband.prefix()}}});
        EXPECT_EQ(second->res.status, 3) << second->res.err;
        EXPECT_NE(second->res.err.find("FILENAME = " + xband.prefix() + names[0] + "\nBad file open\n"),
                  std::string::npos);
        EXPECT_EQ(zt::list_dir(elsewhere.path()), std::vector<std::string>{"operators_file"});
    }
    {
        // passfold recreates its run log: a link under the log's name
        zt::TempDir logs;
        ASSERT_EQ(symlink(victim.c_str(), (logs.prefix() + "20060902_1234.log").c_str()), 0);
        auto run = wr::run({.program = "passfold",
                            .sim_args = {"--generate", "300"},
                            .stdin_text = zt::dialogue_text({}),
                            .env = {{"ZAKN_LOG", logs.prefix()}}});
        EXPECT_EQ(run->res.status, 3) << run->res.err;
        EXPECT_NE(run->res.err.find("Bad log file fopen\nZAKN_LOG = " + logs.prefix() + "20060902_1234.log\n"),
                  std::string::npos)
            << run->res.err;
        EXPECT_NE(run->res.err.find("Run ended with output failures: 0 packets could not be filed; failed: run log\n"),
                  std::string::npos);
        EXPECT_EQ(zt::read_file(victim), precious);
    }
}

// The files a run filed into, as it names them on standard error: each
// "FILENAME = " name, or the name of its own it filed under instead.
std::set<std::string> files_named(const std::string &err)
{
    const std::string filename = "FILENAME = ", in_use = "Archive file in use by another program: ",
                      into = "; filing into ";
    std::set<std::string> names;
    std::string last;
    for (const std::string &line : zt::split_lines(err)) {
        if (line.starts_with(filename)) {
            last = line.substr(filename.size());
            names.insert(last);
        } else if (line.starts_with(in_use) && line.find(into) != std::string::npos) {
            names.erase(last);
            names.insert(line.substr(line.find(into) + into.size()));
        }
    }
    return names;
}

// The packets of the named files in one directory, the files in name order.
std::vector<ft::Pkt> filed_in(const std::set<std::string> &names, const std::string &dir)
{
    std::vector<ft::Pkt> v;
    for (const std::string &name : names)
        if (name.starts_with(dir) && name.find('/', dir.size()) == std::string::npos) {
            const auto p = ft::packets_of_file(name);
            v.insert(v.end(), p.begin(), p.end());
        }
    return v;
}

std::string run_log_named(const std::string &err)
{
    const std::string head = "ZAKN_LOG = ";
    for (const std::string &line : zt::split_lines(err))
        if (line.starts_with(head))
            return line.substr(head.size());
    return {};
}

// Two runs fetching the same pass into the same directories at once (two
// merges, two passfolds, merge beside real): neither writes into a file the
// other has filed into, nor into its run log. Every file is whole packets,
// and each run's packets are all filed, once, in the files it names, as the
// filing rules (merge's) or the same program alone on the same pass (a run
// in directories of its own) say.
TEST(TwoRunsAtOnce, EachRunFilesAllItsPacketsInFilesOfItsOwn)
{
    struct Side {
        std::string program;
        std::string dialogue;
    };
    const Side merge{"merge", ft::all_bands_text()}, passfold{"passfold", ft::all_bands_text()},
        real{"real", zt::dialogue_text({.older = true})};
    const std::vector<std::pair<Side, Side>> pairs{{merge, merge}, {passfold, passfold}, {merge, real}};
    for (const auto &[first, second] : pairs) {
        SCOPED_TRACE(first.program + " beside " + second.program);
        zt::TempDir shared;
        const std::map<std::string, std::string> dirs{{"SBAND_ARCHIVE", shared.prefix() + "sband/"},
                                                      {"XBAND_ARCHIVE", shared.prefix() + "xband/"},
                                                      {"DUMP_ARCHIVE", shared.prefix() + "dump/"},
                                                      {"ZAKN_LOG", shared.prefix() + "log/"}};
        for (const auto &[var, dir] : dirs)
            ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
        const auto one_run = [](const Side &side, const std::map<std::string, std::string> &env) {
            return wr::run({.program = side.program, .sim_args = {"--generate", "3000"}, .stdin_text = side.dialogue,
                            .monitor = false, .keep_stdout = false, .env = env});
        };
        // Both at once, and each program alone in directories of its own.
        auto a = std::async(std::launch::async, one_run, first, dirs);
        auto b = std::async(std::launch::async, one_run, second, dirs);
        auto alone_a = std::async(std::launch::async, one_run, first, std::map<std::string, std::string>{});
        auto alone_b = second.program == first.program
                           ? std::future<std::unique_ptr<wr::Run>>{}
                           : std::async(std::launch::async, one_run, second, std::map<std::string, std::string>{});
        std::vector<std::unique_ptr<wr::Run>> runs;
        runs.push_back(a.get());
        runs.push_back(b.get());
        const std::unique_ptr<wr::Run> ref_a = alone_a.get();
        const std::unique_ptr<wr::Run> ref_b = alone_b.valid() ? alone_b.get() : nullptr;
        std::vector<std::set<std::string>> named;
        std::set<std::string> logs;
        for (std::size_t i = 0; i < runs.size(); ++i) {
            const wr::Run &run = *runs[i];
            const wr::Run &ref = i == 1 && ref_b ? *ref_b : *ref_a;
            SCOPED_TRACE(run.program + " " + std::to_string(i + 1));
            ASSERT_EQ(run.res.status, 0) << run.res.err;
            ASSERT_EQ(ref.res.status, 0) << ref.res.err;
            EXPECT_EQ(run.res.err.find("Bad file open"), std::string::npos) << run.res.err;
            named.push_back(files_named(run.res.err));
            const ft::Expected rules = ft::merge_filing(run.served());
            const std::vector<std::pair<std::string, std::vector<ft::Pkt>>> kinds{
                {"SBAND_ARCHIVE", run.program == "merge" ? rules.sband : ft::filed(ref.env->sband)},
                {"XBAND_ARCHIVE", run.program == "merge" ? rules.xband : ft::filed(ref.env->xband)},
                {"DUMP_ARCHIVE", run.program == "merge" ? rules.dump : ft::filed(ref.env->dump)}};
            for (const auto &[var, due] : kinds)
                EXPECT_TRUE(ft::same_packets(filed_in(named.back(), dirs.at(var)), due)) << var;

            // A run log of its own, whole lines, as many as alone (archive
            // names aside) and the lines saying which files it filed
            // beside another's.
            const std::string log = run_log_named(run.res.err);
            ASSERT_TRUE(log.starts_with(dirs.at("ZAKN_LOG"))) << run.res.err;
            EXPECT_TRUE(logs.insert(log).second) << log;
            const std::string text = zt::read_file(log);
            EXPECT_TRUE(text.ends_with("\n")) << text;
            const auto lines = zt::split_lines(text);
            const auto aside = std::count_if(lines.begin(), lines.end(), [](const std::string &l) {
                return l.starts_with("Archive file in use by another program: ");
            });
            EXPECT_EQ(lines.size() - static_cast<std::size_t>(aside), zt::split_lines(ref.run_log()).size()) << text;
            if (run.program != "passfold") {
                EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                        [](const std::string &l) { return l.starts_with("Last packet"); }),
                          1);
            }
        }
        // No file of both runs, and no file in the directories that neither names.
        std::set<std::string> both;
        std::set_intersection(named[0].begin(), named[0].end(), named[1].begin(), named[1].end(),
                              std::inserter(both, both.begin()));
        EXPECT_TRUE(both.empty()) << both.size() << " files of both runs, the first " << *both.begin();
        std::size_t files = 0;
        for (const char *var : {"SBAND_ARCHIVE", "XBAND_ARCHIVE", "DUMP_ARCHIVE"}) {
            EXPECT_TRUE(ft::whole_packets(dirs.at(var))) << var;
            for (const std::string &name : zt::list_dir(dirs.at(var))) {
                ++files;
                EXPECT_TRUE(named[0].contains(dirs.at(var) + name) || named[1].contains(dirs.at(var) + name))
                    << name;
            }
        }
        EXPECT_EQ(files, named[0].size() + named[1].size());
    }
}

// The S-band file a run starts is held by another running program (its
// lock, taken here): the run leaves it alone, files under its own name
// beside it and says so; runs one after another (the lock gone) file under
// the name as ever.
TEST(TwoRunsAtOnce, AFileHeldByAnotherProgramIsLeftToIt)
{
    zt::TempDir sband;
    const std::string name = sband.prefix() + "20060902_1234560000";
    zt::write_file(name, "");
    const int other = open(name.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    auto run = wr::run({.sim_args = {"--generate", "500"}, .stdin_text = ft::all_bands_text(), .env = {{"SBAND_ARCHIVE", sband.prefix()}}});
    close(other);
    ASSERT_EQ(run->res.status, 0) << run->res.err;
    const auto names = zt::list_dir(sband.path());
    ASSERT_EQ(names.size(), 2u);
    const std::string own = sband.prefix() + names[1];
    ASSERT_TRUE(own.starts_with(name + "."));
    const std::string line = "Archive file in use by another program: " + name + "; filing into " + own + "\n";
    EXPECT_NE(run->res.err.find("FILENAME = " + name + "\n" + line), std::string::npos) << run->res.err;
    EXPECT_NE(run->run_log().find(line), std::string::npos) << run->run_log();
    EXPECT_EQ(zt::read_file(name), "");
    const ft::Expected want = ft::merge_filing(run->served());
    EXPECT_TRUE(ft::same_packets(ft::packets_of_file(own), want.sband));

    // the next run, with nobody holding the file, files under the name
    auto next = wr::run({.sim_args = {"--generate", "500"}, .stdin_text = ft::all_bands_text(), .env = {{"SBAND_ARCHIVE", sband.prefix()}}});
    ASSERT_EQ(next->res.status, 0) << next->res.err;
    EXPECT_EQ(next->res.err.find("in use"), std::string::npos);
    EXPECT_TRUE(ft::same_packets(ft::packets_of_file(name), want.sband));
}

// The archive files under the directories, each with its bytes.
std::map<std::string, std::string> contents_of(const std::vector<std::string> &dirs)
{
    std::map<std::string, std::string> files;
    for (const std::string &dir : dirs)
        for (const std::string &name : zt::list_dir(dir))
            files[dir + name] = zt::read_file(dir + name);
    return files;
}

// Run A fetches a pass and stalls (its server goes silent) with files it has
// filed and closed; run B, started seconds later on the same pass into the
// same directories, leaves every one of A's files as it was, closed or not:
// it files under names of its own and says so. After A has ended, the next
// run replaces A's files under their names, as ever.
TEST(TwoRunsAtOnce, ARunStartedLaterLeavesTheFilesTheFirstHasClosed)
{
    zt::TempDir shared;
    const std::map<std::string, std::string> dirs{{"SBAND_ARCHIVE", shared.prefix() + "sband/"},
                                                  {"XBAND_ARCHIVE", shared.prefix() + "xband/"},
                                                  {"DUMP_ARCHIVE", shared.prefix() + "dump/"},
                                                  {"ZAKN_LOG", shared.prefix() + "log/"}};
    for (const auto &[var, dir] : dirs)
        ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    const std::vector<std::string> archives{dirs.at("SBAND_ARCHIVE"), dirs.at("XBAND_ARCHIVE"), dirs.at("DUMP_ARCHIVE")};

    auto a = wr::start({.sim_args = {"--generate", "2000", "--silent-after", "20"}, .stdin_text = ft::all_bands_text(),
                        .monitor = false, .timers = "1", .env = dirs});
    zt::Background a_run("/bin/sh", a->command(), a->options());
    // A has had its 20 deliveries and waits for more.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < until &&
           (a->served().empty() || a->served().back().delivery < 20))
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_FALSE(a->served().empty());
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const std::map<std::string, std::string> before = contents_of(archives);
    const std::set<std::string> a_named = files_named(a_run.err());
    ASSERT_GT(a_named.size(), 3u) << a_run.err();
    ASSERT_EQ(before.size(), a_named.size());

    auto b = wr::run({.sim_args = {"--generate", "2000"}, .stdin_text = ft::all_bands_text(), .monitor = false,
                      .keep_stdout = false, .env = dirs});
    ASSERT_EQ(b->res.status, 0) << b->res.err;
    EXPECT_EQ(b->res.err.find("Bad file open"), std::string::npos) << b->res.err;
    // A's files, the ones it has closed and the ones it has open, as they were.
    for (const auto &[name, bytes] : before)
        EXPECT_TRUE(zt::read_file(name) == bytes) << name << " changed by the later run";
    // B met each of them and filed beside it, saying so here and in its run log.
    const std::string b_log = zt::read_file(run_log_named(b->res.err));
    for (const auto &[name, bytes] : before) {
        const std::string head = "Archive file in use by another program: " + name + "; filing into " + name + ".";
        const auto at = b->res.err.find(head);
        ASSERT_NE(at, std::string::npos) << name << "\n" << b->res.err;
        const std::string line = b->res.err.substr(at, b->res.err.find('\n', at) + 1 - at);
        EXPECT_NE(b_log.find(line), std::string::npos) << line;
    }
    const std::set<std::string> b_named = files_named(b->res.err);
    const ft::Expected due = ft::merge_filing(b->served());
    EXPECT_TRUE(ft::same_packets(filed_in(b_named, dirs.at("SBAND_ARCHIVE")), due.sband));
    EXPECT_TRUE(ft::same_packets(filed_in(b_named, dirs.at("XBAND_ARCHIVE")), due.xband));
    EXPECT_TRUE(ft::same_packets(filed_in(b_named, dirs.at("DUMP_ARCHIVE")), due.dump));

    a_run.stop();
    a->finish();
    // One after another: the next run replaces A's files under their names.
    auto c = wr::run({.sim_args = {"--generate", "2000"}, .stdin_text = ft::all_bands_text(), .monitor = false,
                      .keep_stdout = false, .env = dirs});
    ASSERT_EQ(c->res.status, 0) << c->res.err;
    EXPECT_EQ(c->res.err.find("in use by another program"), std::string::npos) << c->res.err;
    const std::set<std::string> c_named = files_named(c->res.err);
    for (const auto &[name, bytes] : before)
        EXPECT_TRUE(c_named.contains(name)) << name;
    EXPECT_TRUE(ft::same_packets(filed_in(c_named, dirs.at("SBAND_ARCHIVE")), ft::merge_filing(c->served()).sband));
}

// Standard output that cannot be written (here a full device): the listing
// is passfold's product, so the run's end says it failed, with status 3.
TEST(FailedOutput, PassfoldWithAFullStandardOutput)
{
    auto run = wr::run({.program = "passfold",
                        .sim_args = {"--generate", "300"},
                        .stdin_text = zt::dialogue_text({}),
                        .stdout_path = "/dev/full"});
    EXPECT_EQ(run->res.status, 3) << run->res.err;
    EXPECT_NE(run->res.err.find("Run ended with output failures: 0 packets could not be filed; failed: standard output\n"),
              std::string::npos)
        << run->res.err;
    EXPECT_TRUE(run->res.err.ends_with("Exiting\n"));
}

} // namespace
