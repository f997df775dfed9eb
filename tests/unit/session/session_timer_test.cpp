// The two session timers (on a clock the test sets) and the sliced receive wait.
#include "session_peer.h"

#include "internal/clock.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using namespace peer;

std::uint32_t now_value = 0;
int clock_reads = 0;
std::uint32_t test_clock()
{
    ++clock_reads;
    return now_value;
}

class SessionTimer : public testing::Test {
protected:
    void SetUp() override
    {
        ZAK_reset_globals();
        zak::internal::clock_hook = test_clock;
        clock_reads = 0;
    }
    void TearDown() override { zak::internal::clock_hook = nullptr; }
};

// A timer of length L started at second t expires from t + L + 1 on, also when
// its run crosses the 32-bit wrap of the clock.
TEST_F(SessionTimer, StrictExpiryAlsoAcrossTheWrap)
{
    struct {
        std::uint32_t start, length;
    } runs[] = {{1000, 30}, {0xFFFFFFF0u, 30}, {0xFFFFFFFFu, 0}, {0xFFFFFFE0u, 31}, {5, 0}};
    for (const auto &r : runs) {
        SCOPED_TRACE(testing::Message() << std::hex << r.start << " + " << std::dec << r.length);
        for (int which : {0, 1}) {
            com.Tm0_val = com.Tm1_val = r.length;
            now_value = r.start;
            ASSERT_EQ(ZAK_timer_cntl(1, which), 0);
            for (std::uint32_t dt : {0u, r.length / 2, r.length}) {
                now_value = r.start + dt;
                EXPECT_EQ(ZAK_timer_cntl(3, which), 0) << "at +" << dt;
                EXPECT_EQ(ZAK_timer_cntl(3, 2), 0) << "at +" << dt;
            }
            now_value = r.start + r.length + 1;
            EXPECT_EQ(ZAK_timer_cntl(3, which), ZAK_ERR_TIMEOUT);
            EXPECT_EQ(ZAK_timer_cntl(3, 2), ZAK_ERR_TIMEOUT);
            ZAK_timer_cntl(2, which);
        }
    }
}

TEST_F(SessionTimer, StartStopAndCheck)
{
    com.Tm0_val = 30;
    com.Tm1_val = 60;
    now_value = 100;
    EXPECT_EQ(ZAK_timer_cntl(1, 2), 0);
    EXPECT_EQ(clock_reads, 1); // both from one reading
    EXPECT_EQ(com.Tm0_time, 130u);
    EXPECT_EQ(com.Tm1_time, 160u);
    EXPECT_EQ(com.Tm0_sts, 1u);
    EXPECT_EQ(com.Tm1_sts, 1u);

    now_value = 140; // response timer out, inquiry timer not
    EXPECT_EQ(ZAK_timer_cntl(3, 0), ZAK_ERR_TIMEOUT);
    EXPECT_EQ(ZAK_timer_cntl(3, 1), 0);
    EXPECT_EQ(ZAK_timer_cntl(2, 0), 0);
    EXPECT_EQ(com.Tm0_sts, 0u);
    EXPECT_EQ(com.Tm0_time, 130u); // the expiry is left as it was
    EXPECT_EQ(ZAK_timer_cntl(3, 0), 0); // stopped: never expired
    EXPECT_EQ(ZAK_timer_cntl(3, 2), 0);

    EXPECT_EQ(ZAK_timer_cntl(1, 0), 0); // restart
    EXPECT_EQ(com.Tm0_time, 170u);
    EXPECT_EQ(ZAK_timer_cntl(2, 2), 0);
    clock_reads = 0;
    EXPECT_EQ(ZAK_timer_cntl(3, 2), 0);
    EXPECT_EQ(ZAK_timer_cntl(3, 0), 0);
    EXPECT_EQ(clock_reads, 0); // no timer runs: the clock is not read
}

TEST_F(SessionTimer, UnknownOperationsChangeNothing)
{
    com.Tm0_val = 30;
    now_value = 100;
    const ZAK_COM before = com;
    for (auto [op, which] : {std::pair{1, 3}, {4, 0}, {0, 0}, {3, -1}, {2, 7}}) {
        EXPECT_EQ(ZAK_timer_cntl(op, which), -1) << op << "," << which;
    }
    EXPECT_EQ(0, std::memcmp(&before, &com, sizeof com));
}

TEST(SessionTimerLength, FromTheEnvironment)
{
    struct {
        const char *value; // nullptr: unset
        std::uint32_t want;
    } cases[] = {{nullptr, 120}, {"30", 30}, {"30s", 30}, {"abc", 0}, {"", 0}, {"  7", 7},
                 {"99999999999", 2147483647u}};
    for (const auto &c : cases) {
        if (c.value == nullptr)
            ::unsetenv("TIME0");
        else
            ::setenv("TIME0", c.value, 1);
        EXPECT_EQ(zak::internal::timer_length_from_env("TIME0"), c.want) << (c.value ? c.value : "(unset)");
    }
}

class SessionRecvWait : public SessionTimer {
protected:
    void SetUp() override
    {
        SessionTimer::SetUp();
        auto [lib, p] = tcp_pair();
        far = std::move(p);
        open_client_session(std::move(lib), ZAK_TMODE_UNACK);
        zak::internal::clock_hook = test_clock;
        now_value = 1000;
    }
    Fd far;
};

TEST_F(SessionRecvWait, ReadableSilentAndNoSlices)
{
    EXPECT_EQ(ZAK_recv_wait(1), 0);
    write_bytes(far.get(), {1});
    EXPECT_EQ(ZAK_recv_wait(3), 1);
    EXPECT_EQ(ZAK_recv_wait(1), 1); // nothing is read here
    // No slices: 0 at once, the timers not even tested.
    com.Tm0_sts = 1;
    com.Tm0_time = 1;
    clock_reads = 0;
    EXPECT_EQ(ZAK_recv_wait(0), 0);
    EXPECT_EQ(ZAK_recv_wait(-2), 0);
    EXPECT_EQ(clock_reads, 0);
}

TEST_F(SessionRecvWait, ExpiredTimerWinsOverWaitingData)
{
    write_bytes(far.get(), {1});
    com.Tm1_sts = 1;
    com.Tm1_time = 999;
    EXPECT_EQ(ZAK_recv_wait(5), ZAK_ERR_TIMEOUT);
}

TEST_F(SessionRecvWait, ClosedSocketIsAnError)
{
    ::close(static_cast<int>(com.Sock_id)); // closed behind the library's back
    EXPECT_EQ(ZAK_recv_wait(1), -EBADF);
    com.Sock_id = ZAK_NO_SOCKET; // closed by the library
    EXPECT_EQ(ZAK_recv_wait(1), -EBADF);
}

} // namespace
