// The private system log of the tests (syslog_fixture) on a machine without
// /dev/log: it must capture the lines and leave the machine's /dev as it was.
// The "machine" here is a /dev of this test process's own mount namespace
// (a tmpfs without a log entry), so the real /dev is not touched either way.
#include "syslog_fixture.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string>

namespace {

std::set<std::string> names_in(int dirfd)
{
    std::set<std::string> names;
    DIR *d = ::fdopendir(::dup(dirfd));
    if (d == nullptr)
        return names;
    ::rewinddir(d);
    while (const dirent *e = ::readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.insert(e->d_name);
    ::closedir(d);
    return names;
}

TEST(SyslogFixture, WithoutDevLogCapturesAndLeavesDevAsItWas)
{
    if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        GTEST_SKIP() << "no private mount namespace: " << std::strerror(errno);
    // A /dev with no log entry, holding only what a process needs.
    const int real_dev = ::open("/dev", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(real_dev, 0);
    ASSERT_EQ(::mount("tmpfs", "/dev", "tmpfs", MS_NOSUID, "mode=0755"), 0) << std::strerror(errno);
    for (const char *name : {"null", "zero", "urandom"}) {
        const std::string from = "/proc/self/fd/" + std::to_string(real_dev) + "/" + name;
        const std::string to = std::string("/dev/") + name;
        const int fd = ::open(to.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ::close(fd);
        ASSERT_EQ(::mount(from.c_str(), to.c_str(), nullptr, MS_BIND, nullptr), 0) << name;
    }
    ::close(real_dev);
    const int dev = ::open("/dev", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dev, 0);
    const std::set<std::string> before = names_in(dev);
    {
        zt::SyslogCapture capture;
        if (!capture.available())
            GTEST_SKIP() << capture.reason();
        ::openlog("zt-fixture", LOG_PID, LOG_LOCAL1);
        ::syslog(LOG_LOCAL1 | LOG_INFO, "%s", "captured without /dev/log");
        EXPECT_TRUE(capture.wait_for("captured without /dev/log"));
    }
    ::closelog();
    struct stat st{};
    EXPECT_NE(::fstatat(dev, "log", &st, AT_SYMLINK_NOFOLLOW), 0);
    EXPECT_EQ(names_in(dev), before);
    ::close(dev);
}

} // namespace
