// The run log: name from ZAKN_LOG and the start time, append, refusals.
#include "output/run_log.h"

#include "output/gathered_output.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <sys/resource.h>
#include <unistd.h>

#include "process.h"

namespace {

prog::RunLog open_captured(const std::string &start, const char *mode, std::string &err)
{
    testing::internal::CaptureStderr();
    prog::RunLog log = prog::RunLog::open(prog::PassTime::parse(start).value(), mode);
    err = testing::internal::GetCapturedStderr();
    return log;
}

TEST(RunLog, AppendsToTheLogOfTheStartMinute)
{
    zt::TempDir dir;
    ::setenv("ZAKN_LOG", dir.prefix().c_str(), 1);
    const std::string name = dir.file("20010827_1009.log");
    std::string err;
    {
        prog::RunLog log = open_captured("20010827100900", "a", err);
        ASSERT_TRUE(log.is_open());
        EXPECT_EQ(err, "ZAKN_LOG = " + name + "\n");
        log.printf("first %d\n", 1);
    }
    {
        prog::RunLog log = open_captured("20010827100959", "a", err);
        log.printf("second\n");
        log.flush();
        // A flush reaches the file at the next wait (or the end), in one write.
        EXPECT_EQ(zt::read_file(name), "first 1\n");
        log.settle();
        EXPECT_EQ(zt::read_file(name), "first 1\nsecond\n");
    }
    {
        prog::RunLog log = open_captured("20010827100900", "w", err);
        log.printf("third\n");
    }
    EXPECT_EQ(zt::read_file(name), "third\n");
}

// A run from options or a request file keeps what an earlier run of the
// pass logged: a log holding a run that received data is refused without
// --again and logged beside with it; a log of failed opens only (older runs
// glued the next attempt's summary to the failed open's line) is appended
// to, passfold's too, never emptied.
TEST(RunLog, AnEarlierRunThatReceivedDataIsKept)
{
    const std::string summary = "ZAK_tlm_open: sat 33, mode 2, type 2, ant 1, band 241, cpntype 1, vc [0,0], pc [0,0,0,0]\n";
    const std::string failed = "ZAK_tlm_open() Error [-10010, ZAKN environment definition file]";
    struct Case {
        const char *name;
        std::string text;  // the log before the run; "-" none
        bool received;
    };
    const Case cases[] = {
        {"None", "-", false},
        {"Empty", "", false},
        {"FailedOpens", summary + failed + "\n" + summary + failed + "\n", false},
        {"FailedOpensGlued", summary + failed + "\t" + summary + failed + "\t", false},
        {"AFiledRun", summary + failed + "\n" + summary + "First packet 2006/0245 12:34:56:00:00]\n", true},
        {"LastLineOnly", summary + "Last packet 2006/0245-12:59:59:00:00", true},
        {"PassfoldRows", "01CA\t01 02 03  1234 1 2 3 4 5 6\n", true},
    };
    zt::TempDir dir;
    ::setenv("ZAKN_LOG", dir.prefix().c_str(), 1);
    const auto start = prog::PassTime::parse("20060902120000").value();
    const std::string name = dir.file("20060902_1200.log");
    const std::string own = name + "." + std::to_string(::getpid());
    for (const Case &c : cases)
        for (const char *mode : {"a", "w"})
            for (const prog::EarlierRuns earlier : {prog::EarlierRuns::kept, prog::EarlierRuns::again}) {
                SCOPED_TRACE(std::string(c.name) + " " + mode + (earlier == prog::EarlierRuns::again ? " again" : ""));
                ::unlink(name.c_str());
                ::unlink(own.c_str());
                if (c.text != "-")
                    zt::write_file(name, c.text);
                EXPECT_EQ(prog::RunLog::holds_received_run(name), c.received);
                const auto refusal = prog::RunLog::refusal(start, earlier);
                EXPECT_EQ(refusal.has_value(), c.received && earlier == prog::EarlierRuns::kept);
                if (refusal)
                    continue;
                testing::internal::CaptureStderr();
                {
                    prog::RunLog log = prog::RunLog::open(start, mode, earlier);
                    log.printf("%s", summary.c_str());
                }
                const std::string err = testing::internal::GetCapturedStderr();
                const std::string before = c.text == "-" ? std::string() : c.text;
                if (c.received) {
                    EXPECT_EQ(err, "Run log of an earlier run kept: " + name + "; writing into " + own +
                                       "\nZAKN_LOG = " + own + "\n");
                    EXPECT_EQ(zt::read_file(name), before);
                    EXPECT_EQ(zt::read_file(own), summary);
                } else {
                    EXPECT_EQ(err, "ZAKN_LOG = " + name + "\n");
                    EXPECT_EQ(zt::read_file(name), before + summary);
                }
            }
    // The dialogue's runs as ever: passfold's log recreated.
    zt::write_file(name, summary + "First packet 2006/0245 12:34:56:00:00]\n");
    { prog::RunLog log = prog::RunLog::open(start, "w", prog::EarlierRuns::replaced); }
    EXPECT_EQ(zt::read_file(name), "");
}

TEST(RunLog, OnlyDigitsOfTheStartTimeNameTheFile)
{
    zt::TempDir dir;
    ::setenv("ZAKN_LOG", dir.prefix().c_str(), 1);
    // a short answer keeps its newline; typed separators never steer a path
    for (const char *start : {"2006\n", "2006/../1234", "2006090212a4", ""}) {
        std::string err;
        prog::RunLog log = open_captured(start, "a", err);
        EXPECT_FALSE(log.is_open()) << start;
        EXPECT_EQ(err.rfind("Bad log file fopen\nZAKN_LOG = ", 0), 0u) << err;
        log.printf("nothing %s\n", "written");  // skipped while not open
    }
    EXPECT_TRUE(zt::list_dir(dir.path()).empty());
}

TEST(RunLog, UnsetDirectoryIsTheCurrentOneAndAnUnwritableOneIsReported)
{
    zt::TempDir dir;
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    ::unsetenv("ZAKN_LOG");
    std::string err;
    {
        prog::RunLog log = open_captured("20060902123456", "a", err);
        EXPECT_TRUE(log.is_open());
        EXPECT_EQ(err, "ZAKN_LOG = 20060902_1234.log\n");
    }
    EXPECT_EQ(zt::list_dir(dir.path()), std::vector<std::string>{"20060902_1234.log"});

    ::setenv("ZAKN_LOG", dir.file("no/such/dir/").c_str(), 1);
    prog::RunLog log = open_captured("20060902123456", "a", err);
    EXPECT_FALSE(log.is_open());
    EXPECT_EQ(err, "Bad log file fopen\nZAKN_LOG = " + dir.file("no/such/dir/") + "20060902_1234.log\n");
}

// A run log that cannot take a write (here the process may write no file
// beyond 4096 bytes) is reported once, and takes nothing more. Its flushes
// reach the file at the next wait: the failure there shows at the log's
// next flush.
TEST(RunLog, FailedWriteIsReportedOnce)
{
    zt::TempDir dir;
    ::setenv("ZAKN_LOG", dir.prefix().c_str(), 1);
    const std::string name = dir.file("20060902_1234.log");
    std::string err;
    prog::RunLog log = open_captured("20060902123456", "a", err);
    ASSERT_TRUE(log.is_open());
    EXPECT_FALSE(log.failed());
    rlimit was{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &was), 0);
    const auto old_action = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = was;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    testing::internal::CaptureStderr();
    log.printf("%s\n", std::string(8000, 'x').c_str());
    log.flush();
    log.settle();
    EXPECT_TRUE(log.is_open());
    log.printf("Last packet 2006/0245-12:34:56:00:00\n");
    log.flush();
    EXPECT_FALSE(log.is_open());
    log.printf("Run interrupted by SIGINT\n");
    log.close();
    const std::string captured = testing::internal::GetCapturedStderr();
    ::setrlimit(RLIMIT_FSIZE, &was);
    std::signal(SIGXFSZ, old_action);
    EXPECT_EQ(captured, "Run log write error: " + name + ": " + std::strerror(EFBIG) + "\n");
    EXPECT_TRUE(log.failed());
}

// A line is written whole or not at all: a write that stops part of the way
// (here at the file-size limit) leaves the log cut back to its last whole
// line, also when the line began in an earlier write.
TEST(RunLog, WriteStoppedPartOfTheWayLeavesNoTornLine)
{
    struct Case {
        const char *start;
        std::string settled;  // written out before the limit is set
        std::string then;     // what the limit stops part of the way
        std::string kept;     // the log afterwards
    };
    const Case cases[] = {
        {"20060902123456", "a\n", "0123456789\n0123456789\nthis line is torn at the limit\n",
         "a\n0123456789\n0123456789\n"},
        {"20060902123556", "a\nZAK_tlm_open() Error [-4]\t",
         "Interrupted system call, a line ended by a later write, torn at the limit\n", "a\n"},
    };
    zt::TempDir dir;
    ::setenv("ZAKN_LOG", dir.prefix().c_str(), 1);
    for (const Case &c : cases) {
        std::string err;
        prog::RunLog log = open_captured(c.start, "a", err);
        ASSERT_TRUE(log.is_open());
        log.printf("%s", c.settled.c_str());
        log.flush();
        log.settle();
        ASSERT_EQ(zt::read_file(log.name()), c.settled);
        rlimit was{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &was), 0);
        const auto old_action = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = was;
        small.rlim_cur = c.settled.size() + 30;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        testing::internal::CaptureStderr();
        log.printf("%s", c.then.c_str());
        log.flush();
        log.settle();
        log.close();
        testing::internal::GetCapturedStderr();
        ::setrlimit(RLIMIT_FSIZE, &was);
        std::signal(SIGXFSZ, old_action);
        EXPECT_TRUE(log.failed());
        EXPECT_EQ(zt::read_file(log.name()), c.kept) << c.start;
    }
}

// A log that another running program holds (its lock) is neither appended
// to nor emptied: this run writes one of its own beside it and says so. Once
// the other has closed it, a run opens it as ever. A log with a second name
// (a hard link) is not opened.
TEST(RunLog, LogAnotherProgramHoldsIsLeftToIt)
{
    zt::TempDir dir;
    ::setenv("ZAKN_LOG", dir.prefix().c_str(), 1);
    const std::string name = dir.file("20060902_1234.log");
    const std::string own = name + "." + std::to_string(::getpid());
    std::string err;
    for (const char *mode : {"a", "w"}) {
        prog::RunLog other = open_captured("20060902123456", "a", err);  // another open file: another program's lock
        ASSERT_TRUE(other.is_open());
        other.printf("the other run's line\n");
        other.close();
        other = open_captured("20060902123456", "a", err);
        prog::RunLog log = open_captured("20060902123456", mode, err);
        ASSERT_TRUE(log.is_open()) << mode;
        EXPECT_EQ(err, "Run log in use by another program: " + name + "; writing into " + own + "\nZAKN_LOG = " +
                           own + "\n");
        EXPECT_EQ(log.name(), own);
        log.printf("this run's line\n");
        log.close();
        other.close();
        EXPECT_EQ(zt::read_file(own), "this run's line\n") << mode;
        ::unlink(own.c_str());
    }
    EXPECT_EQ(zt::read_file(name), "the other run's line\nthe other run's line\n");
    {
        prog::RunLog log = open_captured("20060902123456", "w", err);  // no one holds it now
        EXPECT_EQ(err, "ZAKN_LOG = " + name + "\n");
    }
    EXPECT_EQ(zt::read_file(name), "");

    ASSERT_EQ(::link(name.c_str(), dir.file("second name").c_str()), 0);
    prog::RunLog log = open_captured("20060902123456", "a", err);
    EXPECT_FALSE(log.is_open());
    EXPECT_EQ(err, "Bad log file fopen\nZAKN_LOG = " + name + "\n");
}

// A symbolic link under the log's name is not followed, whether it leads to
// a file or nowhere: the log cannot be opened, and the link's target is left
// as it was.
TEST(RunLog, LinkUnderItsNameIsNotFollowed)
{
    zt::TempDir dir, elsewhere;
    ::setenv("ZAKN_LOG", dir.prefix().c_str(), 1);
    const std::string name = dir.file("20060902_1234.log");
    zt::write_file(elsewhere.file("kept"), "kept\n");
    for (const std::string &target : {elsewhere.file("kept"), elsewhere.file("absent")}) {
        ::unlink(name.c_str());
        ASSERT_EQ(::symlink(target.c_str(), name.c_str()), 0);
        for (const char *mode : {"a", "w"}) {
            std::string err;
            prog::RunLog log = open_captured("20060902123456", mode, err);
            EXPECT_FALSE(log.is_open());
            EXPECT_TRUE(log.failed());
            EXPECT_EQ(err, "Bad log file fopen\nZAKN_LOG = " + name + "\n");
        }
    }
    EXPECT_EQ(zt::read_file(elsewhere.file("kept")), "kept\n");
    EXPECT_EQ(zt::list_dir(elsewhere.path()), std::vector<std::string>{"kept"});
}

} // namespace
