// What passafter puts in the journal besides its verdict: the pass's
// program's standard error without its FILENAME lines; and the STATUS= line
// it sends systemd, received on a real AF_UNIX datagram socket.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "notify.h"
#include "process.h"
#include "program_errors.h"

namespace {

TEST(ProgramErrors, FilenameLinesStayInTheFile)
{
    // The input has a blank line, which must not appear in the lines, and a last FILENAME without
    // a newline, which must still be counted.
    const auto e = after::program_errors("TLMPATH = /etc/zakn/tlmpath.def\nFILENAME = /a/1\nFILENAME = /a/2\n\n"
                                         "ZAK_tlm_recv() Error [-5, Connection lost]\nFILENAME = /a/3");
    EXPECT_EQ(e.filenames, 3u);
    const std::vector<std::string> want{"TLMPATH = /etc/zakn/tlmpath.def", "ZAK_tlm_recv() Error [-5, Connection lost]"};
    EXPECT_EQ(e.lines, want);
    EXPECT_TRUE(after::program_errors("").lines.empty());
}

// The parameter is true for an abstract socket name and false for a path in the file system.
class Notify : public ::testing::TestWithParam<bool> {};

TEST_P(Notify, StatusLineOnTheNotifySocket)
{
    const bool abstract = GetParam();
    zt::TempDir dir;
    // A leading '@' is how NOTIFY_SOCKET spells an abstract name. Such a name is outside the
    // temporary directory, so the process id keeps parallel test processes apart.
    const std::string name = abstract ? "@zakn-after-test-" + std::to_string(::getpid()) : dir.file("notify");
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, name.data(), name.size());
    if (abstract)
        addr.sun_path[0] = '\0';
    // The length covers just the bytes of the name, since each byte within it counts in an
    // abstract name, trailing zeros included.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&addr),
                     static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size())), 0)
        << std::strerror(errno);
    ::setenv("NOTIFY_SOCKET", name.c_str(), 1);
    after::notify_status("p: COMPLETE, 3000 packets held");
    ::unsetenv("NOTIFY_SOCKET");
    std::array<char, 512> buf{};
    // The datagram is already queued when the sender returns, so not waiting makes a lost message
    // fail the test instead of hanging it.
    const ssize_t n = ::recv(fd, buf.data(), buf.size(), MSG_DONTWAIT);
    ::close(fd);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(buf.data(), static_cast<std::size_t>(n)), "STATUS=p: COMPLETE, 3000 packets held\n");
}

INSTANTIATE_TEST_SUITE_P(PathAndAbstract, Notify, ::testing::Bool());

} // namespace
