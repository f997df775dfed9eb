// The six session state rule sets, driven through the operations.
#include "ZAK_all.h"
#include "internal/clock.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The state 0 is used in the tables for a session that was never opened, and a next of 0 means
// "unchanged", so none of these constants may be 0.
enum : std::uint32_t { CL = ZAK_ST_CLOSED, OPG = ZAK_ST_OPENING, OP = ZAK_ST_OPEN, AW = ZAK_ST_ACKWAIT, CLG = ZAK_ST_CLOSING };
constexpr int ACK = ZAK_TMODE_ACK;
constexpr int UNACK = ZAK_TMODE_UNACK;

// With the time fixed at 1000, the expiry of a restarted timer is an exact number that run() can
// compare.
std::uint32_t fixed_now() { return 1000; }

// Timer state as a pair of running flags.
struct Timers {
    // Kept as int because the expected side needs -1 besides 0 and 1.
    int tm0, tm1;
    bool operator==(const Timers &) const = default;
};

// One row of a rule table. Rows are filled by position and leave out trailing defaults, so a field
// added in the middle shifts the rows. Example: {SSC, "closed open req", CL, 1, UNACK, {}, 0, 0,
// OPG, {1, -1}} sends kind 1 while closed with both timers stopped, and expects result 0, state
// OPG, the first timer started and the second left alone.
struct Case {
    int (*op)(int);
    const char *name;
    std::uint32_t state;
    int kind;
    int t_mode = UNACK;
    Timers before{0, 0};
    std::int32_t openrsp = 0;
    // expected
    int result = 0;
    std::uint32_t next = 0;   // 0: unchanged
    Timers after{-1, -1};     // -1: as before; 1: (re)started by the rule
    int reply = 0;            // queued reply kind, 0 none
    std::uint32_t data_sts = 9; // 9: unchanged
};

// Sets up the control block from the row, makes one call and compares the outcome. The checks do
// not stop at a failure, so one bad row does not hide the others and the clock hook is still
// removed at the end.
void run(const std::vector<Case> &cases)
{
    zak::internal::clock_hook = fixed_now;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " state " << c.state << " kind " << c.kind
                                        << " t_mode " << c.t_mode);
        // Each row starts from a clean control block, so the order of rows does not matter. The
        // reset has to come before the fields are set.
        ZAK_reset_globals();
        com.status = c.state;
        com.T_mode = static_cast<std::uint32_t>(c.t_mode);
        com.Tm0_sts = static_cast<std::uint32_t>(c.before.tm0);
        com.Tm1_sts = static_cast<std::uint32_t>(c.before.tm1);
        // The two lengths differ, so a rule that mixes up the timers gives the wrong expiry.
        com.Tm0_val = 30;
        com.Tm1_val = 40;
        com.Tm0_time = 7; // a stale expiry: a restart shows as 1030 / 1040
        com.Tm1_time = 7;
        com.Data_sts = 2;
        com.Send_flag = 1; // receive rules clear it first
        // A marker that only a queued reply replaces; it is compared when the row names a reply.
        com.Send_pdu_kind = 99;
        glb_openrsp = c.openrsp;

        EXPECT_EQ(c.op(c.kind), c.result);
        EXPECT_EQ(com.status, c.next != 0 ? c.next : c.state);
        // Resolves -1 to the state before the call: before {1, 1} with after {-1, 0} gives {1, 0}.
        const Timers want{c.after.tm0 < 0 ? c.before.tm0 : c.after.tm0,
                          c.after.tm1 < 0 ? c.before.tm1 : c.after.tm1};
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // argument.
        EXPECT_EQ((Timers{static_cast<int>(com.Tm0_sts), static_cast<int>(com.Tm1_sts)}), want);
        // A timer the rule (re)starts expires at now + length; others keep their expiry.
        EXPECT_EQ(com.Tm0_time, c.after.tm0 == 1 ? 1030u : 7u);
        // A 1 in after means started by this call, not merely running. A row whose timer just
        // keeps running must say -1, or this expects 1040 where the old 7 is still stored.
        EXPECT_EQ(com.Tm1_time, c.after.tm1 == 1 ? 1040u : 7u);
        EXPECT_EQ(com.Data_sts, c.data_sts == 9 ? 2u : c.data_sts);
        // Only the receive rules clear Send_flag at entry. The send rules must leave the 1 set
        // above, so the value expected without a reply depends on the operation.
        const bool recv = c.op == ZAK_recv_set_client || c.op == ZAK_recv_set_server;
        if (c.reply != 0) {
            EXPECT_EQ(com.Send_flag, 1u);
            EXPECT_EQ(com.Send_pdu_kind, static_cast<std::uint32_t>(c.reply));
        } else {
            EXPECT_EQ(com.Send_flag, recv ? 0u : 1u);
        }
    }
    // The hook is global and would otherwise give later tests in the same program the fixed time.
    zak::internal::clock_hook = nullptr;
}

// Fills the place of after in rows that go on to name a reply or a data state. An empty {} there
// would mean both timers stopped.
constexpr Timers KT{-1, -1}; // timers as before

const auto SCC = ZAK_send_check_client;
const auto SSC = ZAK_send_set_client;
const auto RSC = ZAK_recv_set_client;
const auto SCS = ZAK_send_check_server;
const auto SSS = ZAK_send_set_server;
const auto RSS = ZAK_recv_set_server;

// The check only answers whether a kind may be sent; no row names a new state or timer, so any
// change fails. A second inquiry while the second timer runs gets ZAK_ERR_SEQ, not the plain -1 of
// a kind the state does not allow.
TEST(SessionRules, ClientSendCheck)
{
    run({
        {SCC, "closed open req", CL, 1},
        {SCC, "closed data", CL, 0, UNACK, {}, 0, -1},
        {SCC, "closed reset", CL, 10, UNACK, {}, 0, -1},
        {SCC, "opening reset", OPG, 10},
        {SCC, "opening close req", OPG, 3, UNACK, {}, 0, -1},
        {SCC, "open data", OP, 0},
        {SCC, "open close req", OP, 3},
        {SCC, "open kind 200", OP, 200},
        {SCC, "open open req", OP, 1, UNACK, {}, 0, -1},
        {SCC, "open inquiry", OP, 6},
        {SCC, "open inquiry outstanding", OP, 6, UNACK, {0, 1}, 0, ZAK_ERR_SEQ},
        {SCC, "ackwait close req", AW, 3},
        {SCC, "ackwait report", AW, 7},
        {SCC, "ackwait reset", AW, 10},
        {SCC, "ackwait inquiry", AW, 6},
        {SCC, "ackwait inquiry outstanding", AW, 6, UNACK, {0, 1}, 0, ZAK_ERR_SEQ},
        {SCC, "ackwait data", AW, 0, UNACK, {}, 0, -1},
        {SCC, "ackwait data req", AW, 5, UNACK, {}, 0, -1},
        {SCC, "ackwait 128", AW, 128, UNACK, {}, 0, -1},
        {SCC, "ackwait ack", AW, 16, UNACK, {}, 0, -1},
        {SCC, "closing reset", CLG, 10},
        {SCC, "closing data", CLG, 0, UNACK, {}, 0, -1},
        {SCC, "never opened", 0, 1, UNACK, {}, 0, -1},
        {SCC, "state 6", 6, 10, UNACK, {}, 0, -1},
    });
}

// These rules make the transition for a PDU sent. Data moves an open session to AW and starts the
// first timer only in acknowledged mode, and an inquiry starts the second timer. In "ackwait close
// req restarts" the timer already runs, so only its expiry, 1030 in place of 7, shows the restart.
TEST(SessionRules, ClientSendSet)
{
    run({
        {SSC, "closed open req", CL, 1, UNACK, {}, 0, 0, OPG, {1, -1}},
        {SSC, "closed data", CL, 0, UNACK, {}, 0, -1},
        {SSC, "opening reset", OPG, 10, UNACK, {}, 0, 0, CL},
        {SSC, "opening data", OPG, 0, UNACK, {}, 0, -1},
        {SSC, "open data ack mode", OP, 0, ACK, {}, 0, 0, AW, {1, -1}},
        {SSC, "open data unack mode", OP, 0, UNACK},
        {SSC, "open open req", OP, 1, UNACK, {}, 0, -1},
        {SSC, "open close req", OP, 3, UNACK, {}, 0, 0, CLG, {1, -1}},
        {SSC, "open inquiry", OP, 6, UNACK, {}, 0, 0, 0, {-1, 1}},
        {SSC, "open inquiry outstanding", OP, 6, UNACK, {0, 1}, 0, -1},
        {SSC, "open reset", OP, 10, UNACK, {}, 0, 0, CL},
        {SSC, "open data req", OP, 5},
        {SSC, "ackwait close req restarts", AW, 3, ACK, {1, 0}, 0, 0, CLG, {1, -1}},
        {SSC, "ackwait inquiry", AW, 6, ACK, {}, 0, 0, 0, {-1, 1}},
        {SSC, "ackwait inquiry outstanding", AW, 6, ACK, {0, 1}, 0, -1},
        {SSC, "ackwait report", AW, 7, ACK},
        {SSC, "ackwait reset", AW, 10, ACK, {}, 0, 0, CL},
        {SSC, "ackwait data", AW, 0, ACK, {}, 0, -1},
        {SSC, "closing reset", CLG, 10, UNACK, {}, 0, 0, CL},
        {SSC, "closing close req", CLG, 3, UNACK, {}, 0, -1},
        {SSC, "never opened", 0, 10, UNACK, {}, 0, -1},
    });
}

// Result 1 goes with a queued reply while open or waiting for an acknowledgement, but "closing
// open rsp" queues a reset and returns 0, so the result alone does not tell whether a reply is
// pending. The open response relies on glb_openrsp being set beforehand: 0 leads to OP and 18 back
// to CL, both with result 0 and the first timer stopped.
TEST(SessionRules, ClientRecvSet)
{
    run({
        {RSC, "closed reset", CL, 10},
        {RSC, "closed inquiry", CL, 6},
        {RSC, "opening accepted", OPG, 2, UNACK, {1, 0}, 0, 0, OP, {0, -1}, 0, ZAK_DS_IDLE},
        {RSC, "opening refused", OPG, 2, UNACK, {1, 0}, 18, 0, CL, {0, -1}, 0, ZAK_DS_IDLE},
        {RSC, "opening inquiry unanswered", OPG, 6},
        {RSC, "open data ack mode", OP, 0, ACK, {}, 0, 1, 0, KT, ZAK_PDU_DATA_ACK},
        {RSC, "open data unack mode", OP, 0, UNACK},
        {RSC, "open open rsp", OP, 2, UNACK, {}, 0, 1, 0, KT, ZAK_PDU_RESET},
        {RSC, "open close rsp", OP, 4, UNACK, {}, 0, 1, 0, KT, ZAK_PDU_RESET},
        {RSC, "open inquiry", OP, 6, UNACK, {}, 0, 1, 0, KT, ZAK_PDU_STS_RPT},
        {RSC, "open report", OP, 7, UNACK, {0, 1}, 0, 0, 0, {-1, 0}},
        {RSC, "open reset", OP, 10, UNACK, {1, 1}, 0, 0, CL, KT, 0, ZAK_DS_IDLE},
        {RSC, "open close req", OP, 3},
        {RSC, "open conn close", OP, 9},
        {RSC, "ackwait data", AW, 0, ACK, {1, 0}, 0, 1, 0, KT, ZAK_PDU_DATA_ACK},
        {RSC, "ackwait open rsp", AW, 2, ACK, {}, 0, 1, 0, KT, ZAK_PDU_RESET},
        {RSC, "ackwait close rsp", AW, 4, ACK, {}, 0, 1, 0, KT, ZAK_PDU_RESET},
        {RSC, "ackwait inquiry", AW, 6, ACK, {}, 0, 1, 0, KT, ZAK_PDU_STS_RPT},
        {RSC, "ackwait report", AW, 7, ACK, {1, 1}, 0, 0, 0, {-1, 0}},
        {RSC, "ackwait reset", AW, 10, ACK, {1, 0}, 0, 0, CL, KT, 0, ZAK_DS_IDLE},
        {RSC, "ackwait ack", AW, 16, ACK, {1, 0}, 0, 0, OP, {0, -1}},
        {RSC, "ackwait data req", AW, 5, ACK},
        {RSC, "closing open rsp", CLG, 2, UNACK, {1, 0}, 0, 0, 0, KT, ZAK_PDU_RESET},
        {RSC, "closing close rsp", CLG, 4, UNACK, {1, 0}, 0, 0, CL, {0, -1}, 0, ZAK_DS_IDLE},
        {RSC, "closing report", CLG, 7, UNACK, {1, 1}, 0, 0, 0, {-1, 0}},
        {RSC, "closing reset", CLG, 10, UNACK, {1, 0}, 0, 0, CL, KT, 0, ZAK_DS_IDLE},
        {RSC, "closing inquiry", CLG, 6},
        {RSC, "never opened", 0, 2, UNACK, {}, 0, -1},
    });
}

// The server check returns 0 in the opening and closing states and even in state 9, whereas the
// client check answers -1 for the unknown states 0 and 6.
TEST(SessionRules, ServerSendCheck)
{
    run({
        {SCS, "closed open rsp", CL, 2},
        {SCS, "closed data", CL, 0, UNACK, {}, 0, -1},
        {SCS, "open data", OP, 0},
        {SCS, "open conn close", OP, 9},
        {SCS, "open open rsp", OP, 2, UNACK, {}, 0, -1},
        {SCS, "open inquiry outstanding", OP, 6, UNACK, {0, 1}, 0, ZAK_ERR_SEQ},
        {SCS, "ackwait data", AW, 0, ACK, {}, 0, -1},
        {SCS, "ackwait data req", AW, 5, ACK, {}, 0, -1},
        {SCS, "ackwait ack", AW, 16, ACK, {}, 0, -1},
        {SCS, "ackwait 128", AW, 128, ACK, {}, 0, -1},
        {SCS, "ackwait close rsp", AW, 4, ACK},
        {SCS, "ackwait inquiry outstanding", AW, 6, ACK, {0, 1}, 0, ZAK_ERR_SEQ},
        {SCS, "opening anything", OPG, 0},
        {SCS, "closing anything", CLG, 1},
        {SCS, "state 9", 9, 2},
    });
}

// Sending the open response opens the session only if glb_openrsp is 0. With 33 the call still
// succeeds but the state stays closed. A close response sent while waiting for an acknowledgement
// also stops both running timers.
TEST(SessionRules, ServerSendSet)
{
    run({
        {SSS, "closed accepting open rsp", CL, 2, UNACK, {}, 0, 0, OP, KT, 0, ZAK_DS_IDLE},
        {SSS, "closed refusing open rsp", CL, 2, UNACK, {}, 33, 0},
        {SSS, "closed data", CL, 0, UNACK, {}, 0, -1},
        {SSS, "open data ack mode", OP, 0, ACK, {}, 0, 0, AW, {1, -1}},
        {SSS, "open data unack mode", OP, 0, UNACK},
        {SSS, "open open rsp", OP, 2, UNACK, {}, 0, -1},
        {SSS, "open close rsp", OP, 4, UNACK, {}, 0, 0, CL, KT, 0, ZAK_DS_IDLE},
        {SSS, "open reset", OP, 10, UNACK, {}, 0, 0, CL, KT, 0, ZAK_DS_IDLE},
        {SSS, "open inquiry", OP, 6, UNACK, {}, 0, 0, 0, {-1, 1}},
        {SSS, "open inquiry outstanding", OP, 6, UNACK, {0, 1}, 0, -1},
        {SSS, "open conn close", OP, 9},
        {SSS, "ackwait data", AW, 0, ACK, {}, 0, -1},
        {SSS, "ackwait open rsp", AW, 2, ACK, {}, 0, -1},
        {SSS, "ackwait data req", AW, 5, ACK, {}, 0, -1},
        {SSS, "ackwait ack", AW, 16, ACK, {}, 0, -1},
        {SSS, "ackwait 128", AW, 128, ACK, {}, 0, -1},
        {SSS, "ackwait close rsp", AW, 4, ACK, {1, 1}, 0, 0, CL, {0, 0}, 0, ZAK_DS_IDLE},
        {SSS, "ackwait inquiry", AW, 6, ACK, {}, 0, 0, 0, {-1, 1}},
        {SSS, "ackwait reset", AW, 10, ACK, {}, 0, 0, CL, KT, 0, ZAK_DS_IDLE},
        {SSS, "ackwait report", AW, 7, ACK},
        {SSS, "opening anything", OPG, 2},
        {SSS, "state 0", 0, 2},
    });
}

// Receiving an open or close request only queues the response and leaves the state alone. The
// state changes when that response goes through ZAK_send_set_server, so a server that skips that
// call stays closed after an open request, or open after a close request.
TEST(SessionRules, ServerRecvSet)
{
    run({
        {RSS, "closed open req", CL, 1, UNACK, {}, 0, 1, 0, KT, ZAK_PDU_OPEN_RSP},
        {RSS, "closed data", CL, 0},
        {RSS, "open data ack mode", OP, 0, ACK, {}, 0, 1, 0, KT, ZAK_PDU_DATA_ACK},
        {RSS, "open data unack mode", OP, 0, UNACK},
        {RSS, "open open req", OP, 1, UNACK, {}, 0, 1, 0, KT, ZAK_PDU_RESET},
        {RSS, "open close req", OP, 3, UNACK, {}, 0, 1, 0, KT, ZAK_PDU_CLOSE_RSP},
        {RSS, "open inquiry", OP, 6, UNACK, {}, 0, 1, 0, KT, ZAK_PDU_STS_RPT},
        {RSS, "open report", OP, 7, UNACK, {0, 1}, 0, 0, 0, {-1, 0}},
        {RSS, "open reset", OP, 10, UNACK, {}, 0, 0, CL, KT, 0, ZAK_DS_IDLE},
        {RSS, "open data req", OP, 5},
        {RSS, "ackwait data", AW, 0, ACK, {}, 0, 1, 0, KT, ZAK_PDU_DATA_ACK},
        {RSS, "ackwait open req", AW, 1, ACK, {}, 0, 1, 0, KT, ZAK_PDU_RESET},
        {RSS, "ackwait close req", AW, 3, ACK, {}, 0, 1, 0, KT, ZAK_PDU_CLOSE_RSP},
        {RSS, "ackwait inquiry", AW, 6, ACK, {}, 0, 1, 0, KT, ZAK_PDU_STS_RPT},
        {RSS, "ackwait report", AW, 7, ACK, {0, 1}, 0, 0, 0, {-1, 0}},
        {RSS, "ackwait reset", AW, 10, ACK, {}, 0, 0, CL, KT, 0, ZAK_DS_IDLE},
        {RSS, "ackwait ack", AW, 16, ACK, {1, 0}, 0, 0, OP, {0, -1}},
        {RSS, "closing anything", CLG, 1},
        {RSS, "state 0", 0, 1},
    });
}

} // namespace
