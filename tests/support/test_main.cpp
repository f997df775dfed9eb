// Main of every test program. Each test runs in a process of its own (CTest
// runs one test per process); where we may, that process gets a private
// network namespace with its own loopback, so tests that use the status
// monitor's fixed port 10006 can run in parallel.
#include <gtest/gtest.h>

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool private_loopback()
{
    if (std::getenv("ZAK_TEST_SHARED_NET") != nullptr)
        return false;
    if (unshare(CLONE_NEWNET) != 0)
        return false;
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return false;
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
    if (ok) {
        ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP | IFF_RUNNING);
        ok = ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
    }
    close(fd);
    return ok;
}

} // namespace

bool zak_test_private_net = false;

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    // Test discovery lists the tests only; no namespace is needed for that.
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--gtest_list_tests") == 0)
            listing = true;
    if (!listing)
        zak_test_private_net = private_loopback();
    return RUN_ALL_TESTS();
}
