// Event-log lines as a real system-log daemon receives them.
#include "session_peer.h"
#include "syslog_fixture.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <unistd.h>

namespace {

using namespace peer;

// The local year as the log line prints it; tm_year counts from 1900, so 126 gives 2026.
std::string year_now()
{
    const std::time_t t = std::time(nullptr);
    std::tm tmv{};
    localtime_r(&t, &tmv);
    return std::to_string(tmv.tm_year + 1900);
}

// Counts lines, not occurrences: a line holding the needle twice adds one.
std::size_t count_lines(const zt::SyslogCapture &log, const std::string &needle)
{
    std::size_t n = 0;
    for (const auto &l : log.lines())
        n += l.find(needle) != std::string::npos;
    return n;
}

// Each test gets its own capture, built before SetUp; where none is available the skip in SetUp
// keeps the test body from running. The ids and role go into the global com, from which
// ZAK_put_log takes them.
class EventLogSyslog : public testing::Test {
protected:
    void SetUp() override
    {
        if (!log.available())
            GTEST_SKIP() << log.reason();
        ZAK_reset_globals();
        std::copy_n(ID1, 6, com.Moto_id);
        std::copy_n(ID2, 6, com.Saki_id);
        com.Data_type = 2;
        com.Actflag = ZAK_ROLE_CLIENT;
    }
    zt::SyslogCapture log;
    const std::string tag = "ZAKN[" + std::to_string(::getpid()) + "]:";
};

// A 'W' line still reaches the daemon, at level err, but with the fixed error text in place of its
// message.
TEST_F(EventLogSyslog, LinesReachTheDaemonUnderTheIdentityWithTheProcessId)
{
    ZAK_put_log("ZAKN", 'I', "Close Session By Reset");
    ZAK_put_log("ZAKN", 'E', "100%d done %s");
    ZAK_put_log("ZAKN", 'W', "never written");
    // Lines reach the daemon asynchronously, so the counts, above all the zero one, mean something
    // only after a successful sync.
    ASSERT_TRUE(log.sync());
    const std::string ids = " 010203040506 0a0b0c0d0e0f 2 " + year_now();
    EXPECT_EQ(count_lines(log, "local1.info " + tag + " <Close Session By Reset>" + ids), 1u);
    EXPECT_EQ(count_lines(log, "local1.err " + tag + " <100%d done %s>" + ids), 1u);
    EXPECT_EQ(count_lines(log, "local1.err " + tag + " syslog write err"), 1u);
    EXPECT_EQ(count_lines(log, "never written"), 0u);
}

// Sequence number 9 arrives while the count stands at 5. The three bytes are still delivered with
// result 0 and the count jumps to 9; the gap shows only in the log.
TEST_F(EventLogSyslog, OutOfSequenceDataIsDeliveredWithOneLine)
{
    auto [lib, far] = tcp_pair();
    open_client_session(std::move(lib), ZAK_TMODE_UNACK);
    com.Recv_seq_cnt = 5;
    write_bytes(far.get(), pdu(hdr(ZAK_PDU_DATA, 9, 2), {1, 2, 3}));
    std::array<unsigned char, 64> buf{};
    int type = -1, recnum = -1, len = -1;
    EXPECT_EQ(ZAK_recv(&type, &recnum, buf, &len), 0);
    EXPECT_EQ(type, ZAK_PDU_DATA);
    EXPECT_EQ(len, 3);
    EXPECT_EQ(com.Recv_seq_cnt, 9u);
    ASSERT_TRUE(log.sync());
    EXPECT_EQ(count_lines(log, "local1.err " + tag + " <Send-Seq-Cnt Error -10002>"), 1u);
    EXPECT_EQ(count_lines(log, tag + " <"), 1u); // and no other event line
}

TEST_F(EventLogSyslog, SessionOperationsLogAtTheirLevels)
{
    auto [lib, far] = tcp_pair();
    open_client_session(std::move(lib), ZAK_TMODE_UNACK);
    // A refused send leaves the session usable for the closes that follow.
    EXPECT_EQ(ZAK_send(ZAK_PDU_RESET, 0, nullptr, 0), ZAK_ERR_PARAM);
    EXPECT_EQ(ZAK_close_client(1, 0, ""), 0);
    EXPECT_EQ(ZAK_close_client(9, 0, ""), ZAK_ERR_PARAM);
    EXPECT_EQ(ZAK_close_client(2, 0, ""), 0);
    ASSERT_TRUE(log.sync());
    const std::string ids = " 010203040506 0a0b0c0d0e0f 2 " + year_now();
    // The closing ">" in each needle keeps the two parameter errors apart, as only one of them
    // carries -10001.
    for (const std::string &line : {"local1.err " + tag + " <Input Parameter Error -10001>" + ids,
                                   "local1.info " + tag + " <Close Session By Reset>" + ids,
                                   "local1.err " + tag + " <Input Parameter Error>" + ids,
                                   "local1.info " + tag + " <Received Close Responce PDU( OK ) And Close Session>" + ids})
        EXPECT_EQ(count_lines(log, line), 1u) << line;
    // Event texts start with "<", so a total of four rules out any further event line.
    EXPECT_EQ(count_lines(log, tag + " <"), 4u);
}

} // namespace
