// The run log: name from ZAKN_LOG and the start time, append, refusals.
#include "run_log.h"

#include "gathered_output.h"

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
    prog::RunLog log = prog::RunLog::open(start, mode);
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
        prog::settle_before_wait();
        EXPECT_EQ(zt::read_file(name), "first 1\nsecond\n");
    }
    {
        prog::RunLog log = open_captured("20010827100900", "w", err);
        log.printf("third\n");
    }
    EXPECT_EQ(zt::read_file(name), "third\n");
}

TEST(RunLog, OnlyDigitsOfTheStartTimeNameTheFile)
{
    zt::TempDir dir;
    ::setenv("ZAKN_LOG", dir.prefix().c_str(), 1);
    // a short answer keeps its newline; typed separators never steer a path
    for (const char *start : {"2006\n", "2006/../1234", "20060902_12a4", ""}) {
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
    prog::settle_before_wait();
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
