// Main of every test program. Each test runs in a process of its own (CTest
// runs one test per process); where we may, that process gets a private
// network namespace with its own loopback, so tests that use the status
// monitor's fixed port 10006 can run in parallel:
//   - as root (or with CAP_SYS_ADMIN): a network namespace;
//   - as an ordinary user: a user namespace that maps the user onto itself,
//     with a network namespace, where the machine allows unprivileged user
//     namespaces (the process keeps its own user and group ids);
//   - otherwise, or with ZAK_TEST_SHARED_NET set: the machine's network.
//     The tests that use port 10006 are then serialised by CTest (a resource
//     lock that tests/port_lock.cmake sets after asking a test program with
//     --zak-private-net-probe).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool write_proc_file(const char *path, const std::string &text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return ok;
}

// A user namespace in which this process keeps its user and group id (and
// holds the capabilities of that namespace until it starts another program),
// with a network namespace owned by it.
bool user_and_net_namespace()
{
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
        return false;
    // setgroups must be denied before an unprivileged process may map its group.
    write_proc_file("/proc/self/setgroups", "deny");
    return write_proc_file("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1\n") &&
           write_proc_file("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1\n");
}

bool loopback_up()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = ::ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
    if (ok) {
        ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP | IFF_RUNNING);
        ok = ::ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
    }
    ::close(fd);
    return ok;
}

bool private_loopback()
{
    if (std::getenv("ZAK_TEST_SHARED_NET") != nullptr)
        return false;
    if (::unshare(CLONE_NEWNET) != 0 && !user_and_net_namespace())
        return false;
    return loopback_up();
}

bool has_arg(int argc, char **argv, const char *arg)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], arg) == 0)
            return true;
    return false;
}

} // namespace

bool zak_test_private_net = false;

int main(int argc, char **argv)
{
    // Asked by CTest before the tests run: exit status 0 when a test process
    // gets its own loopback here, 1 when it shares the machine's network.
    if (has_arg(argc, argv, "--zak-private-net-probe")) {
        const bool own = private_loopback();
        std::printf("%s\n", own ? "private network namespace" : "shared network");
        return own ? 0 : 1;
    }
    testing::InitGoogleTest(&argc, argv);
    // Test discovery lists the tests only; no namespace is needed for that.
    if (!has_arg(argc, argv, "--gtest_list_tests"))
        zak_test_private_net = private_loopback();
    return RUN_ALL_TESTS();
}
