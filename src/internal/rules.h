// rules.h - the session state rules of both roles as tables.
//
// A rule set has one row per session state (closed 1 .. closing 5); a row is
// a short list of rules searched in order, the last one for ANY kind. A state
// outside 1..5 takes the set's `other` rule.
#pragma once

#include "ZAK_all.h"
#include "internal/assert.h"

#include <array>
#include <cstdint>

namespace zak::internal {

// Equals the default kind of Rule, so it must stay distinct from the PDU kinds: find_rule would
// take a kind of -1 for a match on whichever rule comes first with ANY.
inline constexpr int ANY = -1;
// Zero is free for this because the session states start at 1.
inline constexpr std::uint32_t KEEP = 0; // state unchanged

// What a rule does besides setting its result (applied in this order).
enum RuleAction : std::uint16_t {
    // The enum is unscoped on purpose of use: actions combine with | and go into the 16-bit
    // `actions` field without a cast. Bits 0 to 8 are taken, so seven are left before that field
    // has to grow.
    NONE           = 0,
    ACK_MODE_ONLY  = 1u << 0, // unacknowledged mode: nothing at all, result 0
    INQ_GUARD      = 1u << 1, // send check: -10002 while the inquiry timer runs
    INQ_START_ONCE = 1u << 2, // inquiry timer running: nothing, -1; else start it
    START_TM0      = 1u << 3,
    STOP_TM0       = 1u << 4,
    STOP_TM1       = 1u << 5,
    // Takes the place of `next`, which apply_rule does not look at when this bit is set.
    OPEN_BY_RSP    = 1u << 6, // state open when glb_openrsp is 0, else closed
    // The rule still gives its own result when glb_openrsp is not 0; only the timers, state, data
    // state and reply are left alone.
    ONLY_IF_RSP_OK = 1u << 7, // nothing unless glb_openrsp is 0
    DATA_IDLE      = 1u << 8, // Data_sts idle
};

struct Rule {
    // Array slots that a row leaves unfilled hold these defaults: an ANY rule that changes nothing
    // and gives 0.
    int kind = ANY;
    std::uint16_t actions = NONE;
    std::uint32_t next = KEEP; // new state, or KEEP
    int reply = 0;             // kind of the automatic reply queued, 0 none
    // Separate from `reply`: most replying rules give 1, but the client's open response in state
    // closing queues a reset and gives 0.
    int result = 0;
};

// Set by the longest row, the server's after-send rules in state ackwait: eight kinds and the
// closing ANY rule. A longer row does not compile until this is raised.
inline constexpr std::size_t MAX_RULES = 9;

struct StateRow {
    // find_rule picks a row by its position, not by this number; complete() compares the two.
    std::uint32_t state = 0;
    std::array<Rule, MAX_RULES> rules{};
};

struct RuleSet {
    std::array<StateRow, 5> rows{};
    // The client sets give -1 here and the server sets 0.
    Rule other{};         // any state outside 1..5
    bool is_recv = false; // receive rules clear Send_flag first
};

// Every state 1..5 has its row, in order, and every row ends in an ANY rule.
constexpr bool complete(const RuleSet &set)
{
    for (std::size_t i = 0; i < set.rows.size(); ++i) {
        // Index 0 must hold state 1, index 4 state 5. Two rows swapped would silently give one
        // state the rules of the other.
        if (set.rows[i].state != i + 1)
            return false;
        bool any = false;
        for (const Rule &r : set.rows[i].rules)
            if (r.kind == ANY) {
                any = true;
                break;
            }
        if (!any)
            return false;
    }
    return set.other.kind == ANY;
}

// The result comes second here but last in Rule, so that table entries can leave out the actions,
// next state and reply they do not use. Keep the two orders apart when adding a field.
constexpr Rule rule(int kind, int result, std::uint16_t actions = NONE, std::uint32_t next = KEEP,
                    int reply = 0)
{
    return Rule{kind, actions, next, reply, result};
}
constexpr Rule any(int result, std::uint16_t actions = NONE, std::uint32_t next = KEEP, int reply = 0)
{
    return rule(ANY, result, actions, next, reply);
}

// Client: may it send?
inline constexpr RuleSet CLIENT_SEND_CHECK{{{
    {ZAK_ST_CLOSED,  {rule(ZAK_PDU_OPEN_REQ, 0), any(-1)}},
    {ZAK_ST_OPENING, {rule(ZAK_PDU_RESET, 0), any(-1)}},
    {ZAK_ST_OPEN,    {rule(ZAK_PDU_OPEN_REQ, -1), rule(ZAK_PDU_STS_INQ, 0, INQ_GUARD), any(0)}},
    {ZAK_ST_ACKWAIT, {rule(ZAK_PDU_CLOSE_REQ, 0), rule(ZAK_PDU_STS_RPT, 0), rule(ZAK_PDU_RESET, 0),
                      rule(ZAK_PDU_STS_INQ, 0, INQ_GUARD), any(-1)}},
    {ZAK_ST_CLOSING, {rule(ZAK_PDU_RESET, 0), any(-1)}},
}}, any(-1), false};

// Client: after sending.
inline constexpr RuleSet CLIENT_SEND_SET{{{
    {ZAK_ST_CLOSED,  {rule(ZAK_PDU_OPEN_REQ, 0, START_TM0, ZAK_ST_OPENING), any(-1)}},
    {ZAK_ST_OPENING, {rule(ZAK_PDU_RESET, 0, NONE, ZAK_ST_CLOSED), any(-1)}},
    {ZAK_ST_OPEN,    {rule(ZAK_PDU_DATA, 0, ACK_MODE_ONLY | START_TM0, ZAK_ST_ACKWAIT),
                      rule(ZAK_PDU_OPEN_REQ, -1),
                      rule(ZAK_PDU_CLOSE_REQ, 0, START_TM0, ZAK_ST_CLOSING),
                      rule(ZAK_PDU_STS_INQ, 0, INQ_START_ONCE),
                      rule(ZAK_PDU_RESET, 0, NONE, ZAK_ST_CLOSED), any(0)}},
    {ZAK_ST_ACKWAIT, {rule(ZAK_PDU_CLOSE_REQ, 0, START_TM0, ZAK_ST_CLOSING),
                      rule(ZAK_PDU_STS_INQ, 0, INQ_START_ONCE), rule(ZAK_PDU_STS_RPT, 0),
                      rule(ZAK_PDU_RESET, 0, NONE, ZAK_ST_CLOSED), any(-1)}},
    {ZAK_ST_CLOSING, {rule(ZAK_PDU_RESET, 0, NONE, ZAK_ST_CLOSED), any(-1)}},
}}, any(-1), false};

// Client: after receiving.
inline constexpr RuleSet CLIENT_RECV_SET{{{
    {ZAK_ST_CLOSED,  {any(0)}},
    {ZAK_ST_OPENING, {rule(ZAK_PDU_OPEN_RSP, 0, STOP_TM0 | OPEN_BY_RSP | DATA_IDLE), any(0)}},
    {ZAK_ST_OPEN,    {rule(ZAK_PDU_DATA, 1, ACK_MODE_ONLY, KEEP, ZAK_PDU_DATA_ACK),
                      rule(ZAK_PDU_OPEN_RSP, 1, NONE, KEEP, ZAK_PDU_RESET),
                      rule(ZAK_PDU_CLOSE_RSP, 1, NONE, KEEP, ZAK_PDU_RESET),
                      rule(ZAK_PDU_STS_INQ, 1, NONE, KEEP, ZAK_PDU_STS_RPT),
                      rule(ZAK_PDU_STS_RPT, 0, STOP_TM1),
                      rule(ZAK_PDU_RESET, 0, DATA_IDLE, ZAK_ST_CLOSED), any(0)}},
    {ZAK_ST_ACKWAIT, {rule(ZAK_PDU_DATA, 1, NONE, KEEP, ZAK_PDU_DATA_ACK),
                      rule(ZAK_PDU_OPEN_RSP, 1, NONE, KEEP, ZAK_PDU_RESET),
                      rule(ZAK_PDU_CLOSE_RSP, 1, NONE, KEEP, ZAK_PDU_RESET),
                      rule(ZAK_PDU_STS_INQ, 1, NONE, KEEP, ZAK_PDU_STS_RPT),
                      rule(ZAK_PDU_STS_RPT, 0, STOP_TM1),
                      rule(ZAK_PDU_RESET, 0, DATA_IDLE, ZAK_ST_CLOSED),
                      rule(ZAK_PDU_DATA_ACK, 0, STOP_TM0, ZAK_ST_OPEN), any(0)}},
    {ZAK_ST_CLOSING, {rule(ZAK_PDU_OPEN_RSP, 0, NONE, KEEP, ZAK_PDU_RESET),
                      rule(ZAK_PDU_CLOSE_RSP, 0, STOP_TM0 | DATA_IDLE, ZAK_ST_CLOSED),
                      rule(ZAK_PDU_STS_RPT, 0, STOP_TM1),
                      rule(ZAK_PDU_RESET, 0, DATA_IDLE, ZAK_ST_CLOSED), any(0)}},
}}, any(-1), true};

// Server: may it send?
inline constexpr RuleSet SERVER_SEND_CHECK{{{
    {ZAK_ST_CLOSED,  {rule(ZAK_PDU_OPEN_RSP, 0), any(-1)}},
    {ZAK_ST_OPENING, {any(0)}},
    {ZAK_ST_OPEN,    {rule(ZAK_PDU_OPEN_RSP, -1), rule(ZAK_PDU_STS_INQ, 0, INQ_GUARD), any(0)}},
    {ZAK_ST_ACKWAIT, {rule(ZAK_PDU_DATA, -1), rule(ZAK_PDU_DATA_REQ, -1), rule(ZAK_PDU_DATA_ACK, -1),
                      rule(ZAK_PDU_KIND128, -1), rule(ZAK_PDU_STS_INQ, 0, INQ_GUARD), any(0)}},
    {ZAK_ST_CLOSING, {any(0)}},
}}, any(0), false};

// Server: after sending.
inline constexpr RuleSet SERVER_SEND_SET{{{
    {ZAK_ST_CLOSED,  {rule(ZAK_PDU_OPEN_RSP, 0, ONLY_IF_RSP_OK | DATA_IDLE, ZAK_ST_OPEN), any(-1)}},
    {ZAK_ST_OPENING, {any(0)}},
    {ZAK_ST_OPEN,    {rule(ZAK_PDU_DATA, 0, ACK_MODE_ONLY | START_TM0, ZAK_ST_ACKWAIT),
                      rule(ZAK_PDU_OPEN_RSP, -1),
                      rule(ZAK_PDU_CLOSE_RSP, 0, DATA_IDLE, ZAK_ST_CLOSED),
                      rule(ZAK_PDU_RESET, 0, DATA_IDLE, ZAK_ST_CLOSED),
                      rule(ZAK_PDU_STS_INQ, 0, INQ_START_ONCE), any(0)}},
    {ZAK_ST_ACKWAIT, {rule(ZAK_PDU_DATA, -1), rule(ZAK_PDU_OPEN_RSP, -1), rule(ZAK_PDU_DATA_REQ, -1),
                      rule(ZAK_PDU_DATA_ACK, -1), rule(ZAK_PDU_KIND128, -1),
                      rule(ZAK_PDU_CLOSE_RSP, 0, STOP_TM0 | STOP_TM1 | DATA_IDLE, ZAK_ST_CLOSED),
                      rule(ZAK_PDU_STS_INQ, 0, INQ_START_ONCE),
                      rule(ZAK_PDU_RESET, 0, DATA_IDLE, ZAK_ST_CLOSED), any(0)}},
    {ZAK_ST_CLOSING, {any(0)}},
}}, any(0), false};

// Server: after receiving.
inline constexpr RuleSet SERVER_RECV_SET{{{
    {ZAK_ST_CLOSED,  {rule(ZAK_PDU_OPEN_REQ, 1, NONE, KEEP, ZAK_PDU_OPEN_RSP), any(0)}},
    {ZAK_ST_OPENING, {any(0)}},
    {ZAK_ST_OPEN,    {rule(ZAK_PDU_DATA, 1, ACK_MODE_ONLY, KEEP, ZAK_PDU_DATA_ACK),
                      rule(ZAK_PDU_OPEN_REQ, 1, NONE, KEEP, ZAK_PDU_RESET),
                      rule(ZAK_PDU_CLOSE_REQ, 1, NONE, KEEP, ZAK_PDU_CLOSE_RSP),
                      rule(ZAK_PDU_STS_INQ, 1, NONE, KEEP, ZAK_PDU_STS_RPT),
                      rule(ZAK_PDU_STS_RPT, 0, STOP_TM1),
                      rule(ZAK_PDU_RESET, 0, DATA_IDLE, ZAK_ST_CLOSED), any(0)}},
    {ZAK_ST_ACKWAIT, {rule(ZAK_PDU_DATA, 1, NONE, KEEP, ZAK_PDU_DATA_ACK),
                      rule(ZAK_PDU_OPEN_REQ, 1, NONE, KEEP, ZAK_PDU_RESET),
                      rule(ZAK_PDU_CLOSE_REQ, 1, NONE, KEEP, ZAK_PDU_CLOSE_RSP),
                      rule(ZAK_PDU_STS_INQ, 1, NONE, KEEP, ZAK_PDU_STS_RPT),
                      rule(ZAK_PDU_STS_RPT, 0, STOP_TM1),
                      rule(ZAK_PDU_RESET, 0, DATA_IDLE, ZAK_ST_CLOSED),
                      rule(ZAK_PDU_DATA_ACK, 0, STOP_TM0, ZAK_ST_OPEN), any(0)}},
    {ZAK_ST_CLOSING, {any(0)}},
}}, any(0), true};

// A table with a row missing or out of order stops the build here, which is what lets find_rule
// index the rows directly.
static_assert(complete(CLIENT_SEND_CHECK) && complete(CLIENT_SEND_SET) && complete(CLIENT_RECV_SET));
static_assert(complete(SERVER_SEND_CHECK) && complete(SERVER_SEND_SET) && complete(SERVER_RECV_SET));

// The first match wins, so a rule placed after an ANY rule is never reached. In the client's send
// check for state open, an open request meets its own rule and gives -1, while a data PDU passes
// both named kinds and gets 0 from ANY. The reference points into `set`, which must outlive it.
constexpr const Rule &find_rule(const RuleSet &set, std::uint32_t state, int kind)
{
    // State 0 has to be caught here, because state - 1 would wrap round to a huge index.
    if (state < 1 || state > set.rows.size())
        return set.other;
    for (const Rule &r : set.rows[state - 1].rules)
        if (r.kind == kind || r.kind == ANY)
            return r;
    ZAK_NOT_REACHED("a row without its ANY rule"); // complete() checks every table
}

// Applies the rule for `kind` in the current state to com and the timers.
inline int apply_rule(const RuleSet &set, int kind)
{
    // Cleared before the lookup, so that even a rule that returns early leaves no reply queued
    // from an earlier PDU.
    if (set.is_recv)
        com.Send_flag = 0;
    // In acknowledged mode a client that sends data while open gets START_TM0 and state ackwait;
    // the data acknowledgement received later finds STOP_TM0 and returns the state to open. The
    // rule stays valid when com.status changes below, since it lives in the table.
    const Rule &r = find_rule(set, com.status, kind);
    const std::uint16_t a = r.actions;
    // Must come before every other action: in unacknowledged mode a received data PDU then gives 0
    // instead of 1 and queues no acknowledgement, and a sent one neither starts timer 0 nor leaves
    // state open.
    if ((a & ACK_MODE_ONLY) != 0 && com.T_mode != static_cast<std::uint32_t>(ZAK_TMODE_ACK))
        return 0;
    // Only refuses; the timer itself is started by INQ_START_ONCE in the after-send rules, once
    // the inquiry has been sent.
    if ((a & INQ_GUARD) != 0 && com.Tm1_sts == 1)
        return ZAK_ERR_SEQ;
    if ((a & INQ_START_ONCE) != 0) {
        if (com.Tm1_sts == 1)
            return -1;
        // The first argument is 1 to start and 2 to stop, the second the timer number: 0 for the
        // response timer, 1 for the inquiry timer.
        ZAK_timer_cntl(1, 1);
    }
    // A server that answers an open request with a refusal stays closed, yet the send counts as a
    // success with result 0.
    if ((a & ONLY_IF_RSP_OK) != 0 && glb_openrsp != 0)
        return r.result;
    if ((a & START_TM0) != 0)
        ZAK_timer_cntl(1, 0);
    if ((a & STOP_TM0) != 0)
        ZAK_timer_cntl(2, 0);
    if ((a & STOP_TM1) != 0)
        ZAK_timer_cntl(2, 1);
    // A refused open response closes the session, and DATA_IDLE below still applies to it.
    if ((a & OPEN_BY_RSP) != 0)
        com.status = glb_openrsp == 0 ? ZAK_ST_OPEN : ZAK_ST_CLOSED;
    else if (r.next != KEEP)
        com.status = r.next;
    if ((a & DATA_IDLE) != 0)
        com.Data_sts = ZAK_DS_IDLE;
    // Send_pdu_kind keeps its old value when there is no reply, so it means something only while
    // Send_flag is 1. Nothing is sent from here.
    if (r.reply != 0) {
        com.Send_flag = 1;
        com.Send_pdu_kind = static_cast<std::uint32_t>(r.reply);
    }
    return r.result;
}

} // namespace zak::internal
