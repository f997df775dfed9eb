// What a run does with input and surroundings it cannot trust, end to end:
// packets whose length field claims more than their record holds and a
// record that runs past its delivery (neither is filed or forwarded, each is
// named, the run goes on); a symbolic link planted under the next archive or
// log name (never followed); two runs filing into the same directories at
// once (neither writes into a file the other is filing into); and output
// that could not be written (the run's end says so, and the exit status is
// 3).
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <future>
#include <map>
#include <set>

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

// Two merges fetching the same pass into the same directories at once:
// neither writes into a file the other is filing into (the one that finds
// its file taken files under a name of its own and says so). Every file is
// whole packets, and every packet of the pass is filed.
TEST(TwoRunsAtOnce, EveryFileWholeAndEveryPacketFiled)
{
    zt::TempDir shared;
    const std::map<std::string, std::string> dirs{{"SBAND_ARCHIVE", shared.prefix() + "sband/"},
                                                  {"XBAND_ARCHIVE", shared.prefix() + "xband/"},
                                                  {"DUMP_ARCHIVE", shared.prefix() + "dump/"}};
    for (const auto &[var, dir] : dirs)
        ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    const auto one_run = [&dirs] {
        return wr::run({.sim_args = {"--generate", "3000"}, .stdin_text = ft::all_bands_text(), .monitor = false, .keep_stdout = false, .env = dirs});
    };
    auto a = std::async(std::launch::async, one_run);
    auto b = std::async(std::launch::async, one_run);
    const auto ra = a.get();
    const auto rb = b.get();
    ASSERT_EQ(ra->res.status, 0) << ra->res.err;
    ASSERT_EQ(rb->res.status, 0) << rb->res.err;

    const ft::Expected want = ft::merge_filing(ra->served());
    const std::vector<std::pair<std::string, const std::vector<ft::Pkt> *>> kinds{
        {"SBAND_ARCHIVE", &want.sband}, {"XBAND_ARCHIVE", &want.xband}, {"DUMP_ARCHIVE", &want.dump}};
    for (const auto &[var, due] : kinds) {
        SCOPED_TRACE(var);
        const std::string &dir = dirs.at(var);
        EXPECT_TRUE(ft::whole_packets(dir));
        std::map<std::uint32_t, long> count;
        for (const ft::Pkt &p : ft::filed(dir))
            ++count[p.fnv];
        std::size_t missing = 0;
        for (const ft::Pkt &p : *due)
            if (count[p.fnv]-- <= 0)
                ++missing;
        EXPECT_EQ(missing, 0u) << "of " << due->size() << " packets";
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
