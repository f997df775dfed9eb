// Faults of the archive directories, end to end: a directory that is missing
// or not writable ("Bad file open", the run goes on), and a disk that fills
// during the run: one "Archive write error" line per file, on standard error
// and in the run log, the run goes on, and each file keeps what was filed
// before the disk was full. Either way the run's end says how many packets
// could not be filed and which streams failed, and the exit status is 3.
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>

#include "fault_chain.h"

namespace {

// A tmpfs mounted on a directory, in a mount namespace of this test process
// (each test runs in a process of its own), so nothing outside sees it.
class Tmpfs {
public:
    Tmpfs(const std::string &dir, const std::string &options, unsigned long flags = 0) : dir_(dir)
    {
        static const bool private_mounts =
            unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        if (!private_mounts)
            why_ = std::string("no private mount namespace: ") + std::strerror(errno);
        else if (mount("tmpfs", dir.c_str(), "tmpfs", flags, options.c_str()) != 0)
            why_ = std::string("mount: ") + std::strerror(errno);
        else
            mounted_ = true;
    }
    ~Tmpfs()
    {
        if (mounted_)
            umount2(dir_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    const std::string &why() const { return why_; }

private:
    std::string dir_, why_;
    bool mounted_ = false;
};

// The files named by "Archive write error: <file>: <text>" lines.
std::vector<std::string> failed_files(const std::string &text, const std::string &error_text)
{
    std::vector<std::string> v;
    for (const auto &line : zt::split_lines(text)) {
        const std::string head = "Archive write error: ", tail = ": " + error_text;
        if (line.rfind(head, 0) == 0 && line.ends_with(tail))
            v.push_back(line.substr(head.size(), line.size() - head.size() - tail.size()));
    }
    return v;
}

enum class Dir { missing, read_only };

void PrintTo(Dir d, std::ostream *os)
{
    *os << (d == Dir::missing ? "missing" : "read-only");
}

class UnusableSbandDir : public testing::TestWithParam<Dir> {};

TEST_P(UnusableSbandDir, BadFileOpenAndTheRunGoesOn)
{
    zt::TempDir place;
    std::string sband = place.file("missing") + "/";
    std::optional<Tmpfs> ro;
    if (GetParam() == Dir::read_only) {
        sband = place.prefix();
        if (geteuid() == 0) {
            ro.emplace(place.path(), "size=64k", MS_RDONLY);  // root writes anywhere else
            if (!ro->mounted())
                GTEST_SKIP() << ro->why();
        } else {
            ASSERT_EQ(chmod(place.path().c_str(), 0555), 0);
        }
    }
    auto run = wr::run({.sim_args = {"--generate", "2000"}, .stdin_text = ft::all_bands_text(),
                        .env = {{"SBAND_ARCHIVE", sband}}});
    EXPECT_EQ(run->res.status, 3) << run->res.err;
    EXPECT_NE(run->res.err.find("FILENAME = " + sband + "20060902_1234560000\nBad file open\n"), std::string::npos)
        << run->res.err;
    EXPECT_TRUE(zt::list_dir(sband).empty());
    // Every S-band packet is counted as not filed, at the end of the run.
    const ft::Expected want = ft::merge_filing(run->served());
    const std::string summary = "Run ended with output failures: " + std::to_string(want.sband.size()) +
                                " packets could not be filed; failed: S-band archive\n";
    EXPECT_TRUE(run->res.err.ends_with(summary + "Exiting\n")) << run->res.err;
    EXPECT_TRUE(run->run_log().ends_with(summary)) << run->run_log();
    // The other kinds are filed and the monitor is fed as ever.
    EXPECT_TRUE(ft::same_packets(ft::filed(run->env->xband), want.xband));
    EXPECT_TRUE(ft::same_packets(ft::filed(run->env->dump), want.dump));
    EXPECT_TRUE(ft::same_packets(ft::monitor_packets(*run), want.monitor));
}

INSTANTIATE_TEST_SUITE_P(Merge, UnusableSbandDir, testing::Values(Dir::missing, Dir::read_only),
                         [](const testing::TestParamInfo<Dir> &i) {
                             return std::string(i.param == Dir::missing ? "Missing" : "ReadOnly");
                         });

// A directory on a tmpfs of `size` for one kind of archive; skips the test
// where no tmpfs can be mounted.
#define FULL_DISK(name, size)                                              \
    if (geteuid() != 0)                                                   \
        GTEST_SKIP() << "mounting a small tmpfs needs root";              \
    zt::TempDir name;                                                     \
    Tmpfs name##_fs(name.path(), "size=" size);                           \
    if (!name##_fs.mounted())                                             \
        GTEST_SKIP() << name##_fs.why()

const std::string kNoSpace = std::strerror(ENOSPC);

TEST(DiskFull, MergeReportsTheSbandFileOnceAndGoesOn)
{
    FULL_DISK(full, "16k");
    auto run = wr::run({.sim_args = {"--generate", "2000"}, .stdin_text = ft::all_bands_text(),
                        .env = {{"SBAND_ARCHIVE", full.prefix()}}});
    EXPECT_EQ(run->res.status, 3) << run->res.err;
    EXPECT_TRUE(run->res.err.ends_with("Exiting\n"));
    const auto names = zt::list_dir(full.path());
    ASSERT_EQ(names.size(), 1u);
    const std::vector<std::string> once{full.prefix() + names[0]};
    EXPECT_EQ(failed_files(run->res.err, kNoSpace), once) << run->res.err;
    EXPECT_EQ(failed_files(run->run_log(), kNoSpace), once) << run->run_log();

    const ft::Expected want = ft::merge_filing(run->served());
    const auto filed = ft::filed(full.prefix());
    EXPECT_TRUE(ft::packets_begin(filed, want.sband));
    EXPECT_TRUE(ft::whole_packets(full.prefix()));
    EXPECT_GT(filed.size(), 50u);
    EXPECT_LT(filed.size(), want.sband.size());
    // The packets that did not reach the file are counted at the end.
    const std::string summary = "Run ended with output failures: " + std::to_string(want.sband.size() - filed.size()) +
                                " packets could not be filed; failed: S-band archive\n";
    EXPECT_TRUE(run->res.err.ends_with(summary + "Exiting\n")) << run->res.err;
    EXPECT_TRUE(run->run_log().ends_with(summary));
    // Everything else as ever.
    EXPECT_TRUE(ft::same_packets(ft::filed(run->env->xband), want.xband));
    EXPECT_TRUE(ft::same_packets(ft::filed(run->env->dump), want.dump));
    EXPECT_TRUE(ft::same_packets(ft::monitor_packets(*run), want.monitor));
}

TEST(DiskFull, PassfoldKeepsTheAcceptedPacketsFiledBefore)
{
    // passfold files and forwards the same accepted packets in the same
    // order into one S-band file kept open for the whole run.
    FULL_DISK(full, "16k");
    auto run = wr::run({.program = "passfold",
                        .sim_args = {"--generate", "2000"},
                        .stdin_text = zt::dialogue_text({}),
                        .env = {{"SBAND_ARCHIVE", full.prefix()}}});
    EXPECT_EQ(run->res.status, 3) << run->res.err;
    const auto names = zt::list_dir(full.path());
    ASSERT_EQ(names.size(), 1u);
    const std::vector<std::string> once{full.prefix() + names[0]};
    EXPECT_EQ(failed_files(run->res.err, kNoSpace), once) << run->res.err;
    EXPECT_EQ(failed_files(run->run_log(), kNoSpace), once);

    const auto forwarded = ft::monitor_packets(*run);
    const auto filed = ft::filed(full.prefix());
    EXPECT_TRUE(ft::packets_begin(filed, forwarded));
    EXPECT_TRUE(ft::whole_packets(full.prefix()));
    EXPECT_GT(filed.size(), 50u);
    EXPECT_LT(filed.size(), forwarded.size());
    EXPECT_NE(run->res.err.find("Run ended with output failures: " + std::to_string(forwarded.size() - filed.size()) +
                                " packets could not be filed; failed: S-band archive\n"),
              std::string::npos)
        << run->res.err;
}

TEST(DiskFull, BandfoldReportsEachFileOnceIncludingTheOneOpenAtExit)
{
    // Mission data goes to a new file per group: every file started on the
    // full disk fails in its turn, at a write, at its close, or (the last)
    // when it is flushed at exit.
    FULL_DISK(full, "64k");
    auto run = wr::run({.program = "bandfold",
                        .sim_args = {"--generate", "2000"},
                        .stdin_text = ft::all_bands_text(),
                        .env = {{"XBAND_ARCHIVE", full.prefix()}}});
    EXPECT_EQ(run->res.status, 3) << run->res.err;
    EXPECT_NE(run->res.err.find("Exiting\n"), std::string::npos);

    const auto names = zt::list_dir(full.path());
    const auto failed = failed_files(run->res.err, kNoSpace);
    ASSERT_FALSE(failed.empty()) << run->res.err;
    EXPECT_EQ(std::set<std::string>(failed.begin(), failed.end()).size(), failed.size()) << "a file reported twice";
    EXPECT_EQ(failed.back(), full.prefix() + names.back());

    const ft::Expected want = ft::merge_filing(run->served());
    const auto filed = ft::filed(full.prefix());
    EXPECT_TRUE(ft::packets_begin(filed, want.xband));
    EXPECT_TRUE(ft::whole_packets(full.prefix()));
    EXPECT_GT(filed.size(), 10u);
    EXPECT_LT(filed.size(), want.xband.size());
    EXPECT_NE(run->res.err.find("Run ended with output failures: " + std::to_string(want.xband.size() - filed.size()) +
                                " packets could not be filed; failed: X-band archive\n"),
              std::string::npos)
        << run->res.err;
}

} // namespace
