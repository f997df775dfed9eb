// The telemetry layer's lines as a real system-log daemon receives them:
// their texts, numbers and levels.
#include "tlm_peer.h"
#include "syslog_fixture.h"

#include "ZAK_all.h"
#include "open_pause.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <ctime>
#include <string>

namespace {

// The open's two-second pause goes through the clock seam: nothing here sleeps.
const openpause::OpenPauseSkipped skip_open_pause;

using tlmpeer::Conn;

constexpr std::array<ZAK_ANT_BAND, ZAK_ANT_BAND_ENTRIES> kAntBand{{{1, 64}}};
const CPN_DATA kSel{{0xFF, 0x05}, {0x07, 0xFF, 0x05, 0xC4}};

int open_with_service(int cpn_type)
{
    return ZAK_tlm_open_tovane(2, 2, 33, kAntBand, cpn_type, 1, &kSel, 16, "20070123143005", "", "");
}

std::string year_now()
{
    const std::time_t t = std::time(nullptr);
    std::tm tmv{};
    localtime_r(&t, &tmv);
    return std::to_string(tmv.tm_year + 1900);
}

class TlmLog : public testing::Test {
protected:
    void SetUp() override
    {
        if (!log.available())
            GTEST_SKIP() << log.reason();
        ZAK_reset_globals();
    }

    // How many lines are exactly `level`, our tag, "<message>" and the ids,
    // data type and year of `session` (true: the test server's identifiers).
    std::size_t count(const std::string &level, const std::string &message, bool session) const
    {
        const std::string ids = session ? " 0a1b2c3d4e5f 0f0e0d0c0b0a 2 " : " 000000000000 000000000000 0 ";
        const std::string want = "local1." + level + " ZAKN[" + std::to_string(::getpid()) + "]: <" +
                                 message + ">" + ids + year_now();
        std::size_t n = 0;
        for (const auto &l : log.lines())
            n += l == want;
        return n;
    }

    zt::SyslogCapture log;
};

TEST_F(TlmLog, OpenReceiveCloseLines)
{
    // Before any session: a bad argument and a missing definition file.
    unsetenv("TLMPATH");
    EXPECT_EQ(open_with_service(3), ZAK_ERR_PARAM);
    zt::TempDir dir;
    setenv("TLMPATH", dir.file("absent").c_str(), 1);
    EXPECT_EQ(open_with_service(1), ZAK_ERR_ENVFILE);

    tlmpeer::Peer peer([](Conn &c) {
        c.answer_open(0);
        c.read_pdu();
        c.answer_close();
    });
    tlmpeer::EnvFile env(peer.port());
    ASSERT_EQ(open_with_service(1), 0);
    com.Tm0_sts = 1; // a response timer that has run out
    com.Tm0_time = 0;
    int kind = 0;
    int len = 0;
    std::array<unsigned char, 256> buf{};
    EXPECT_EQ(ZAK_tlm_recv(&kind, buf, &len), ZAK_ERR_TIMEOUT);
    com.Tm0_sts = 0;
    EXPECT_EQ(ZAK_tlm_close(), 0);
    peer.join();

    ASSERT_TRUE(log.sync());
    EXPECT_EQ(count("err", "Input Parameter Error", false), 1u);
    EXPECT_EQ(count("err", "SOCKPATH-File-Open-Error 2", false), 1u);
    EXPECT_EQ(count("info", "Teleme-session-open( OK ) 0", true), 1u);
    EXPECT_EQ(count("err", "Time-Out Error", true), 1u);
    EXPECT_EQ(count("info", "Teleme-session-close( OK )", true), 1u);
}

TEST_F(TlmLog, RefusedOpenAndFailedCloseLines)
{
    tlmpeer::Peer peer([](Conn &c) { c.answer_open(18); });
    tlmpeer::EnvFile env(peer.port());
    EXPECT_EQ(open_with_service(1), 18);
    peer.join();
    // The refused session is closed: no close request can be made.
    const int rc = ZAK_tlm_close();
    EXPECT_NE(rc, 0);

    ASSERT_TRUE(log.sync());
    EXPECT_EQ(count("info", "Teleme-session-open( NG ) 18", true), 1u);
    EXPECT_EQ(count("err", "Teleme-session-close( NG ) " + std::to_string(rc), true), 1u);
}

} // namespace
