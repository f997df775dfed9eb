#include "syslog_fixture.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <array>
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

// Gives this mount namespace a /dev of its own: a tmpfs over /dev that holds
// a bind mount of every entry of the machine's /dev (symbolic links copied),
// and an empty /dev/log to mount over. The machine's /dev is reached through
// a descriptor opened before the tmpfs hid it, so no path of ours ever leads
// into it.
bool private_dev(std::string &why)
{
    auto fail = [&why](const std::string &what) {
        why = what + ": " + std::strerror(errno);
        return false;
    };
    const int host = ::open("/dev", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (host < 0)
        return fail("open /dev");
    if (::mount("tmpfs", "/dev", "tmpfs", MS_NOSUID, "mode=0755") != 0) {
        ::close(host);
        return fail("tmpfs over /dev");
    }
    const std::string via = "/proc/self/fd/" + std::to_string(host) + "/";
    if (DIR *d = ::fdopendir(::dup(host))) {
        while (const dirent *e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name == "." || name == ".." || name == "log")
                continue;
            const std::string from = via + name;
            const std::string to = "/dev/" + name;
            struct stat st{};
            if (::lstat(from.c_str(), &st) != 0)
                continue;
            if (S_ISLNK(st.st_mode)) {
                std::array<char, 4096> target{};
                if (::readlink(from.c_str(), target.data(), target.size() - 1) > 0)
                    (void)::symlink(target.data(), to.c_str());
                continue;
            }
            bool made = false;
            if (S_ISDIR(st.st_mode)) {
                made = ::mkdir(to.c_str(), 0755) == 0;
            } else {
                const int fd = ::open(to.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
                made = fd >= 0 && ::close(fd) == 0;
            }
            if (made)
                (void)::mount(from.c_str(), to.c_str(), nullptr, MS_BIND | MS_REC, nullptr);
        }
        ::closedir(d);
    }
    ::close(host);
    const int fd = ::open("/dev/log", O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0)
        return fail("/dev/log in the private /dev");
    ::close(fd);
    return true;
}

} // namespace

SyslogCapture::SyslogCapture() { available_ = start(); }

bool SyslogCapture::start()
{
    if (::access(RSYSLOGD, X_OK) != 0) {
        reason_ = "rsyslogd is not installed";
        return false;
    }
    // Root may make a mount namespace; so may an ordinary user inside the
    // user namespace the test main made (see test_main.cpp).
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
    // /dev/log is absent on a machine without a log daemon: it is then made
    // in a /dev of this mount namespace's own, never in the machine's.
    if (!exists("/dev/log") && !private_dev(reason_))
        return false;
    if (::mount(sock.c_str(), "/dev/log", nullptr, MS_BIND, nullptr) != 0) {
        reason_ = std::string("cannot bind the private socket over /dev/log: ") + std::strerror(errno);
        return false;
    }
    mounted_ = true;
    ::closelog(); // the next syslog() connects to the private daemon
    return true;
}

SyslogCapture::~SyslogCapture()
{
    ::closelog();
    if (mounted_)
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
