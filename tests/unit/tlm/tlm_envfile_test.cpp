// The environment definition file: which line is taken, what makes the step
// fail, and what a log line would say. Real files in a temporary directory.
#include "internal/tlm_envfile.h"

#include "ZAK_all.h"
#include "process.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <future>
#include <ostream>
#include <string>

namespace {

using zak::internal::EnvFileFailure;
using zak::internal::EnvFileSettings;
using zak::internal::Server;

constexpr EnvFileSettings kCurrent{nullptr, ZAK_ERR_ENVFILE, ZAK_ERR_ENVFILE, ZAK_ERR_ENVFILE,
                                   ZAK_ERR_ENVFILE};
constexpr int kOlderOpen = -10202;
constexpr int kOlderHost = -10203;
constexpr int kAnyNumber = 0x7FFFFFFF; // the failure's number is not checked

const char *const kIdA = "0a1b2c3d4e5f";
const char *const kIdB = "0F0E0D0C0B0A";
const char *const kUnknownHost = "no-such-host.invalid";

std::string line(const std::string &type, int port, const std::string &host,
                 const std::string &id1 = kIdA, const std::string &id2 = kIdB)
{
    return type + " " + std::to_string(port) + " " + id1 + " " + id2 + " " + host + "\n";
}

enum class Env { file, unset, missing, too_long, fallback, directory, dev_zero };

struct Case {
    const char *name;
    std::string content;
    int req_type;
    Env env;
    int result;
    int port;                 // when result is 0
    const char *ip;           // when result is 0
    const char *why_text;     // nullptr: nothing to log
    int why_number;
    bool older = false;       // the older generation's codes and fallback file
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

class DefinitionFile : public testing::TestWithParam<Case> {};

TEST_P(DefinitionFile, SelectsOrFails)
{
    const Case &c = GetParam();
    zt::TempDir dir;
    const std::string path = dir.file("tlmenv");
    zt::write_file(path, c.content);

    const EnvFileSettings older{path.c_str(), 0, kOlderOpen, kOlderHost, kOlderOpen};
    switch (c.env) {
    case Env::file: setenv("TLMPATH", path.c_str(), 1); break;
    case Env::unset:
    case Env::fallback: unsetenv("TLMPATH"); break;
    case Env::missing: setenv("TLMPATH", dir.file("absent").c_str(), 1); break;
    case Env::too_long: setenv("TLMPATH", (dir.path() + "/" + std::string(200, 'x')).c_str(), 1); break;
    case Env::directory: setenv("TLMPATH", dir.path().c_str(), 1); break;
    case Env::dev_zero: setenv("TLMPATH", "/dev/zero", 1); break;
    }

    Server s;
    EnvFileFailure why{"untouched", -1};
    const int rc = zak::internal::select_server(c.req_type, c.older ? older : kCurrent, s, why);
    EXPECT_EQ(rc, c.result);
    if (c.why_text == nullptr) {
        EXPECT_EQ(why.text, nullptr);
    } else {
        ASSERT_NE(why.text, nullptr);
        EXPECT_STREQ(why.text, c.why_text);
        if (c.why_number != kAnyNumber) {
            EXPECT_EQ(why.number, c.why_number);
        }
    }
    if (c.result != 0)
        return;
    EXPECT_EQ(s.port, c.port);
    in_addr want{};
    ASSERT_EQ(inet_pton(AF_INET, c.ip, &want), 1);
    EXPECT_EQ(static_cast<std::uint32_t>(s.ip_addr), want.s_addr);
    const std::array<unsigned char, 6> id_a{0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F};
    const std::array<unsigned char, 6> id_b{0x0F, 0x0E, 0x0D, 0x0C, 0x0B, 0x0A};
    EXPECT_EQ(s.send_id1, id_a);
    EXPECT_EQ(s.send_id2, id_b);
}

// A comment line of 200 characters whose tail, past the first 127, reads
// like an entry for type 2.
const std::string kEntryTail = "2 5000 0a1b2c3d4e5f 0F0E0D0C0B0A 127.0.0.9";
const std::string kLongComment = "#" + std::string(126, '-') + kEntryTail + std::string(200 - 127 - 42, ' ');

// `tail` preceded by comment lines so that the whole is `size` bytes long.
std::string padded(const std::string &tail, std::size_t size)
{
    std::string s;
    while (s.size() + tail.size() < size) {
        const std::size_t n = std::min<std::size_t>(100, size - tail.size() - s.size());
        s += n == 1 ? std::string("\n") : "#" + std::string(n - 2, 'c') + "\n";
    }
    return s + tail;
}

const char *const kFmt = zak::internal::kFormatErrorText;
const char *const kOpen = zak::internal::kOpenErrorText;
const char *const kHost = zak::internal::kResolveErrorText;
const char *const kNoEntry = zak::internal::kNoEntryErrorText;

INSTANTIATE_TEST_SUITE_P(
    Table, DefinitionFile,
    testing::Values(
        Case{"TypeLineOnly", "# a comment\n" + line("2", 4000, kUnknownHost) + line("3", 5000, "127.0.0.3"),
             3, Env::file, 0, 5000, "127.0.0.3", nullptr, 0},
        Case{"LastLineWins", line("2", 4000, "127.0.0.2", kIdB, kIdA) + line("2", 5000, "127.0.0.3"),
             2, Env::file, 0, 5000, "127.0.0.3", nullptr, 0},
        Case{"EveryMatchingLineMustResolve", line("2", 4000, kUnknownHost) + line("2", 5000, "127.0.0.3"),
             2, Env::file, ZAK_ERR_ENVFILE, 0, nullptr, kHost, kAnyNumber},
        Case{"HostByName", line("2", 5000, "localhost"), 2, Env::file, 0, 5000, "127.0.0.1", nullptr, 0},
        Case{"TypeReadLikeAtoi", line("2x", 5000, "127.0.0.3"), 2, Env::file, 0, 5000, "127.0.0.3",
             nullptr, 0},
        // A blank before '#' makes an ordinary line whose type "#" is 0.
        Case{"BlankThenHashIsNoComment", " #" + line(" 2", 4000, "127.0.0.2") + line("2", 5000, "127.0.0.3"),
             2, Env::file, 0, 5000, "127.0.0.3", nullptr, 0},
        Case{"BlankLinesSkipped", "\n   \n" + line("2", 5000, "127.0.0.3") + "\n", 2, Env::file, 0,
             5000, "127.0.0.3", nullptr, 0},
        Case{"RunsOfSpacesAndExtraFields", "2   5000  0a1b2c3d4e5f 0F0E0D0C0B0A   127.0.0.3 more fields\n",
             2, Env::file, 0, 5000, "127.0.0.3", nullptr, 0},
        Case{"NoFinalNewline", "2 5000 0a1b2c3d4e5f 0F0E0D0C0B0A 127.0.0.3", 2, Env::file, 0, 5000,
             "127.0.0.3", nullptr, 0},
        // A line is read 127 characters at a time; the rest is a line of its own.
        Case{"LongLineInPieces", "2 5000 0a1b2c3d4e5f 0F0E0D0C0B0A 127.0.0.3 " + std::string(150, 'x') + "\n",
             2, Env::file, 0, 5000, "127.0.0.3", nullptr, 0},
        // The tail of a comment line longer than one read is skipped with
        // it, however many reads it takes; the line count goes on from the
        // next line.
        Case{"LongCommentTailIgnored", line("2", 5000, "127.0.0.3") + kLongComment + "\n", 2, Env::file, 0,
             5000, "127.0.0.3", nullptr, 0},
        Case{"LongerCommentTailIgnored", line("2", 5000, "127.0.0.3") + "#" + std::string(253, '-') +
             kEntryTail + "\n", 2, Env::file, 0, 5000, "127.0.0.3", nullptr, 0},
        Case{"LineAfterLongCommentRead", kLongComment + "\n" + line("2", 5000, "127.0.0.3"), 2, Env::file, 0,
             5000, "127.0.0.3", nullptr, 0},
        Case{"LineNumberAfterLongComment", kLongComment + "\n2 5000 0a1b\n", 2, Env::file, ZAK_ERR_ENVFILE,
             0, nullptr, kFmt, 2},
        // A long line that is no comment keeps its pieces, even when one of
        // them starts with '#': only that piece is a comment.
        Case{"HashPieceOfLongLineOnlyItself", "3" + std::string(126, ' ') + "#" + std::string(126, '-') +
             kEntryTail + "\n", 2, Env::file, 0, 5000, "127.0.0.9", nullptr, 0},
        Case{"TabsAroundIdentifier", "2 5000 \t0a1b2c3d4e5f\t 0F0E0D0C0B0A 127.0.0.3\n", 2, Env::file,
             ZAK_ERR_ENVFILE, 0, nullptr, kFmt, 1},
        Case{"ShortLine", "# header\n2 5000 0a1b2c3d4e5f 0F0E0D0C0B0A\n", 2, Env::file, ZAK_ERR_ENVFILE, 0,
             nullptr, kFmt, 2},
        Case{"ShortLineOfOtherTypeIgnored", "3 5000\n" + line("2", 5000, "127.0.0.3"), 2, Env::file, 0,
             5000, "127.0.0.3", nullptr, 0},
        Case{"IdentifierNotHex", line("2", 5000, "127.0.0.3", "0a1b2c3d4e5g"), 2, Env::file,
             ZAK_ERR_ENVFILE, 0, nullptr, kFmt, 1},
        Case{"IdentifierEleven", line("2", 5000, "127.0.0.3", kIdA, "0F0E0D0C0B0"), 2, Env::file,
             ZAK_ERR_ENVFILE, 0, nullptr, kFmt, 1},
        Case{"IdentifierThirteen", line("2", 5000, "127.0.0.3", "0a1b2c3d4e5f0"), 2, Env::file,
             ZAK_ERR_ENVFILE, 0, nullptr, kFmt, 1},
        Case{"PortZero", line("2", 0, "127.0.0.3"), 2, Env::file, ZAK_ERR_ENVFILE, 0, nullptr, kFmt, 1},
        Case{"PortTooLarge", line("2", 70000, "127.0.0.3"), 2, Env::file, ZAK_ERR_ENVFILE, 0, nullptr,
             kFmt, 1},
        Case{"NoLineForType", line("2", 5000, "127.0.0.3"), 3, Env::file, ZAK_ERR_ENVFILE, 0, nullptr,
             kNoEntry, 3},
        Case{"EmptyFile", "", 2, Env::file, ZAK_ERR_ENVFILE, 0, nullptr, kNoEntry, 2},
        Case{"MissingFile", "", 2, Env::missing, ZAK_ERR_ENVFILE, 0, nullptr, kOpen, ENOENT},
        Case{"TlmpathUnsetLogsNothing", line("2", 5000, "127.0.0.3"), 2, Env::unset, ZAK_ERR_ENVFILE, 0,
             nullptr, nullptr, 0},
        // Only a regular file is read.
        Case{"Directory", "", 2, Env::directory, ZAK_ERR_ENVFILE, 0, nullptr, kOpen, EISDIR},
        Case{"DeviceNeverEnding", "", 2, Env::dev_zero, ZAK_ERR_ENVFILE, 0, nullptr, kOpen, EINVAL},
        // At most 64 KiB is read; a longer file is refused, not read in part.
        Case{"At64KiBRead", padded(line("2", 5000, "127.0.0.3"), 65536), 2, Env::file, 0, 5000, "127.0.0.3",
             nullptr, 0},
        Case{"Beyond64KiBRefused", padded(line("2", 5000, "127.0.0.3"), 65537), 2, Env::file, ZAK_ERR_ENVFILE,
             0, nullptr, kOpen, EFBIG},
        Case{"TlmpathTooLong", line("2", 5000, "127.0.0.3"), 2, Env::too_long, ZAK_ERR_ENVFILE, 0,
             nullptr, kOpen, ENAMETOOLONG},
        // The older generation: its own codes, and a fallback file when
        // TLMPATH is not set.
        Case{"OlderFallbackFile", line("1", 5000, "127.0.0.3"), 1, Env::fallback, 0, 5000, "127.0.0.3",
             nullptr, 0, true},
        Case{"OlderMissingFile", "", 2, Env::missing, kOlderOpen, 0, nullptr, kOpen, ENOENT, true},
        Case{"OlderUnknownHost", line("2", 5000, kUnknownHost), 2, Env::file, kOlderHost, 0, nullptr,
             kHost, kAnyNumber, true},
        Case{"OlderDevice", "", 2, Env::dev_zero, kOlderOpen, 0, nullptr, kOpen, EINVAL, true},
        Case{"OlderBadLine", line("2", 5000, "127.0.0.3", "0a1b"), 2, Env::file, kOlderOpen, 0, nullptr,
             kFmt, 1, true}),
    [](const testing::TestParamInfo<Case> &i) { return std::string(i.param.name); });

// A FIFO is refused at once, whether or not anyone writes to it: its open
// would otherwise wait for a writer. Should the step wait all the same, the
// test opens the writing end after a while to set it free, and fails.
TEST(DefinitionFileKind, FifoRefusedWithoutWaiting)
{
    zt::TempDir dir;
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    setenv("TLMPATH", fifo.c_str(), 1);
    auto step = std::async(std::launch::async, [] {
        Server s;
        EnvFileFailure why;
        const int rc = zak::internal::select_server(2, kCurrent, s, why);
        return std::make_pair(rc, why);
    });
    if (step.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        ADD_FAILURE() << "the definition-file step waits on a FIFO";
        const int w = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (w >= 0)
            ::close(w);
    }
    const auto [rc, why] = step.get();
    EXPECT_EQ(rc, ZAK_ERR_ENVFILE);
    ASSERT_NE(why.text, nullptr);
    EXPECT_STREQ(why.text, zak::internal::kOpenErrorText);
    EXPECT_EQ(why.number, EINVAL);
}

// The boundary of the name's length: 127 characters are still tried.
TEST(DefinitionFileName, At127CharactersIsStillOpened)
{
    zt::TempDir dir;
    std::string name = dir.path() + "/";
    name += std::string(127 - name.size(), 'y');
    ASSERT_EQ(name.size(), 127u);
    zt::write_file(name, line("2", 5000, "127.0.0.3"));
    setenv("TLMPATH", name.c_str(), 1);
    Server s;
    EnvFileFailure why;
    EXPECT_EQ(zak::internal::select_server(2, kCurrent, s, why), 0);
    EXPECT_EQ(s.port, 5000);
}

} // namespace
