// The event-log line: its text, priority and facility, composed without the
// system log.
#include "ZAK_all.h"
#include "internal/event_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using zak::internal::compose_log_line;
using zak::internal::log_facility_for;
using zak::internal::LogFacility;

// Builds a session whose two ids print as 010203040506 and 0a0b0c0d0e0f, so an expected line shows
// at once which id came first. Only the role varies between callers.
ZAK_COM session(std::uint32_t role)
{
    ZAK_COM c{};
    const unsigned char a[6] = {1, 2, 3, 4, 5, 6};
    const unsigned char b[6] = {0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F};
    std::copy_n(a, 6, c.Moto_id);
    std::copy_n(b, 6, c.Saki_id);
    c.Actflag = role;
    c.Data_type = 2;
    return c;
}

// The role picks the facility and the order of the ids: ZAK_ROLE_UNSEQUENCED gives LOG_LOCAL2 and
// prints Saki_id before Moto_id. The level must be exactly 'I' or 'E'; 'W' and even a small 'i'
// replace the whole line with a fixed error text that has no ids and no newline. Percent signs in
// a message come out unchanged.
TEST(EventLogCompose, LineTextPriorityAndFacility)
{
    struct {
        std::uint32_t role;
        char level;
        const char *msg;
        int priority;
        const char *line;
    } cases[] = {
        {ZAK_ROLE_CLIENT, 'I', "Close Session By Reset", LOG_LOCAL1 | LOG_INFO,
         "<Close Session By Reset> 010203040506 0a0b0c0d0e0f 2 2006\n"},
        {ZAK_ROLE_SERVER, 'E', "PDU Recv-Wait Error -10004", LOG_LOCAL1 | LOG_ERR,
         "<PDU Recv-Wait Error -10004> 010203040506 0a0b0c0d0e0f 2 2006\n"},
        {ZAK_ROLE_UNSEQUENCED, 'E', "Connect Error 111", LOG_LOCAL2 | LOG_ERR,
         "<Connect Error 111> 0a0b0c0d0e0f 010203040506 2 2006\n"},
        {ZAK_ROLE_CLIENT, 'I', "100%d %s %n", LOG_LOCAL1 | LOG_INFO,
         "<100%d %s %n> 010203040506 0a0b0c0d0e0f 2 2006\n"},
        {ZAK_ROLE_CLIENT, 'W', "anything", LOG_LOCAL1 | LOG_ERR, "syslog write err"},
        {ZAK_ROLE_CLIENT, 'i', "anything", LOG_LOCAL1 | LOG_ERR, "syslog write err"},
    };
    for (const auto &c : cases) {
        // The year is an argument, so the expected lines can hold a fixed 2006 whatever the clock
        // says.
        const auto l = compose_log_line(c.level, c.msg, session(c.role), 2006);
        EXPECT_EQ(l.priority, c.priority) << c.msg;
        EXPECT_STREQ(l.text.data(), c.line);
    }
}

TEST(EventLogCompose, NeverOpenedSessionPrintsZeros)
{
    const auto l = compose_log_line('I', "x", ZAK_COM{}, 2024);
    EXPECT_STREQ(l.text.data(), "<x> 000000000000 000000000000 0 2024\n");
}

TEST(EventLogCompose, LongMessageIsCutAndTheTailKept)
{
    const std::string tail = "> 010203040506 0a0b0c0d0e0f 2 2006\n";
    // The tail is 35 characters, so with '<' a line of at most 255 leaves 219 for the message: 219
    // fits whole and 220 loses one character.
    for (std::size_t n : {std::size_t{200}, std::size_t{219}, std::size_t{220}, std::size_t{8191}}) {
        const std::string msg(n, 'm');
        const auto l = compose_log_line('E', msg.c_str(), session(ZAK_ROLE_CLIENT), 2006);
        const std::string text(l.text.data());
        EXPECT_LE(text.size(), 255u) << n;
        EXPECT_EQ(text.front(), '<');
        // Stops the test here if the text is too short, since the subtraction below would wrap and
        // substr would throw.
        ASSERT_GE(text.size(), tail.size());
        EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << n;
        const std::size_t kept = text.size() - tail.size() - 1;
        EXPECT_EQ(kept, std::min(n, 255 - tail.size() - 1)) << n;
        EXPECT_EQ(text.substr(1, kept), msg.substr(0, kept));
    }
}

// The role matters for ZAKN but not for STRX, which stays on the first facility even when
// unsequenced. ZAK alone gives none, so a leading part of ZAKN is not enough.
TEST(EventLogCompose, IdentityChoosesTheFacilityToOpen)
{
    struct {
        const char *ident;
        std::uint32_t role;
        LogFacility want;
    } cases[] = {
        {"ZAKN", ZAK_ROLE_CLIENT, LogFacility::first},  {"ZAKN", ZAK_ROLE_SERVER, LogFacility::first},
        {"ZAKN", ZAK_ROLE_UNSEQUENCED, LogFacility::second}, {"STRX", ZAK_ROLE_UNSEQUENCED, LogFacility::first},
        {"ROT1", ZAK_ROLE_CLIENT, LogFacility::second}, {"ZAK", ZAK_ROLE_CLIENT, LogFacility::none},
        {"other", ZAK_ROLE_CLIENT, LogFacility::none},  {nullptr, ZAK_ROLE_CLIENT, LogFacility::none},
    };
    for (const auto &c : cases)
        EXPECT_EQ(log_facility_for(c.ident, c.role), c.want) << (c.ident ? c.ident : "(null)") << " " << c.role;
}

TEST(EventLogCompose, SystemLogIsOpenedOncePerFacility)
{
    // The open flags are globals that outlive a test, so they are cleared before being checked.
    ZAK_reset_globals();
    ZAK_put_log("ZAKN", 'I', "one");
    ZAK_put_log("ZAKN", 'E', "two");
    // Still 1 after two lines: it marks the log as open and does not count lines.
    EXPECT_EQ(STR_Log_flg, 1);
    EXPECT_EQ(ROT_Log_flg, 0);
    ZAK_put_log("ROT", 'I', "three");
    EXPECT_EQ(ROT_Log_flg, 1);
}

} // namespace
