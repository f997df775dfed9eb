#include "syslog_fixture.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace zt {

namespace {

const char *const RSYSLOGD = "/usr/sbin/rsyslogd";

bool exists(const std::string &p)
{
    struct stat st{};
    return ::stat(p.c_str(), &st) == 0;
}

} // namespace

SyslogCapture::SyslogCapture() { available_ = start(); }

bool SyslogCapture::start()
{
    if (::geteuid() != 0) {
        reason_ = "a private system log needs root (mount namespace)";
        return false;
    }
    if (::access(RSYSLOGD, X_OK) != 0) {
        reason_ = "rsyslogd is not installed";
        return false;
    }
    if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        reason_ = std::string("no private mount namespace: ") + std::strerror(errno);
        return false;
    }
    dir_ = std::make_unique<TempDir>();
    const std::string sock = dir_->file("log.sock");
    write_file(dir_->file("rsyslog.conf"),
               "global(workDirectory=\"" + dir_->path() + "\")\n"
               "module(load=\"imuxsock\" SysSock.Use=\"off\")\n"
               "input(type=\"imuxsock\" Socket=\"" + sock + "\" RateLimit.Interval=\"0\")\n"
               "template(name=\"zt\" type=\"string\" "
               "string=\"%syslogfacility-text%.%syslogseverity-text% %syslogtag%%msg%\\n\")\n"
               "action(type=\"omfile\" file=\"" + dir_->file("out.log") + "\" template=\"zt\")\n");
    daemon_ = std::make_unique<Background>(
        RSYSLOGD, std::vector<std::string>{"-n", "-f", dir_->file("rsyslog.conf"), "-i", dir_->file("rsyslogd.pid")});
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!exists(sock)) {
        if (std::chrono::steady_clock::now() > until) {
            reason_ = "rsyslogd did not create its socket: " + daemon_->err();
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // /dev/log may be absent on a machine without a log daemon; the empty file
    // only serves as the mount point and is left in place.
    if (!exists("/dev/log")) {
        const int fd = ::open("/dev/log", O_CREAT | O_WRONLY | O_CLOEXEC, 0666);
        if (fd >= 0)
            ::close(fd);
    }
    if (::mount(sock.c_str(), "/dev/log", nullptr, MS_BIND, nullptr) != 0) {
        reason_ = std::string("cannot bind the private socket over /dev/log: ") + std::strerror(errno);
        return false;
    }
    ::closelog(); // the next syslog() connects to the private daemon
    return true;
}

SyslogCapture::~SyslogCapture()
{
    ::closelog();
    if (available_)
        ::umount2("/dev/log", MNT_DETACH); // a later capture in this process mounts afresh
    if (daemon_)
        daemon_->stop();
}

std::vector<std::string> SyslogCapture::lines() const
{
    if (!dir_ || !exists(dir_->file("out.log")))
        return {};
    return split_lines(read_file(dir_->file("out.log")));
}

bool SyslogCapture::wait_for(const std::string &needle, std::chrono::milliseconds timeout) const
{
    const auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        for (const auto &l : lines())
            if (l.find(needle) != std::string::npos)
                return true;
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool SyslogCapture::sync(std::chrono::milliseconds timeout) const
{
    const std::string marker = "zt-syslog-marker-" + std::to_string(::getpid());
    ::syslog(LOG_USER | LOG_NOTICE, "%s", marker.c_str());
    return wait_for(marker, timeout);
}

} // namespace zt
