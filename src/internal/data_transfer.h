// data_transfer.h - what a role may send, how much data one PDU carries, and
// the data state a data PDU leaves behind. ZAK_send_data and ZAK_send share
// the first two, ZAK_send_data and ZAK_recv the third.
#pragma once

#include "ZAK_all.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace zak::internal {

// Header, data and one spare byte fill the PDU buffer: at most 65,567 data
// bytes per PDU.
inline constexpr std::size_t MAX_SEND_DATA = ZAK_PDU_BUF_LEN - ZAK_HEAD_LEN - 1;

// A data length the PDU buffer can hold, with data to read when there is any.
constexpr bool send_length_ok(const unsigned char *data, int len)
{
    return len >= 0 && static_cast<std::size_t>(len) <= MAX_SEND_DATA && (len == 0 || data != nullptr);
}

// The kinds a role builds at all: never the other side's answers and
// requests. The unsequenced role builds any kind.
constexpr bool role_builds(std::uint32_t role, int kind)
{
    switch (role) {
    case ZAK_ROLE_CLIENT:
        return kind != ZAK_PDU_OPEN_RSP && kind != ZAK_PDU_CLOSE_RSP && kind != ZAK_PDU_CONN_CLOSE;
    case ZAK_ROLE_SERVER:
        return kind != ZAK_PDU_OPEN_REQ && kind != ZAK_PDU_CLOSE_REQ;
    default:
        return true;
    }
}

// The kinds a caller may send through ZAK_send: what the role builds, less
// the close request and the reset of a client and the reset of a server,
// which only ZAK_close_client (or an automatic reply) sends.
constexpr bool caller_may_send(std::uint32_t role, int kind)
{
    if (!role_builds(role, kind))
        return false;
    switch (role) {
    case ZAK_ROLE_CLIENT:
        return kind != ZAK_PDU_CLOSE_REQ && kind != ZAK_PDU_RESET;
    case ZAK_ROLE_SERVER:
        return kind != ZAK_PDU_RESET;
    default:
        return true;
    }
}

static_assert(!caller_may_send(ZAK_ROLE_CLIENT, ZAK_PDU_RESET) && role_builds(ZAK_ROLE_CLIENT, ZAK_PDU_RESET));
static_assert(!caller_may_send(ZAK_ROLE_SERVER, ZAK_PDU_OPEN_REQ) && caller_may_send(ZAK_ROLE_SERVER, ZAK_PDU_CLOSE_RSP));

// The first data byte of a data PDU is the record kind of its first record;
// this kind marks the last data of a transfer.
inline constexpr unsigned char RECORD_KIND_LAST_DATA = 4;

// Which way a data PDU went, for the data state it leaves in unacknowledged
// mode.
enum class Direction : std::uint32_t { sent = ZAK_DS_SENDING, received = ZAK_DS_RECEIVING };

// The data state after a data PDU with data field `field` was sent or
// received while the session is open: idle after the last data, otherwise
// transferring (acknowledged mode) or sending / receiving.
inline void note_data_pdu(std::span<const unsigned char> field, Direction way)
{
    if (com.status != ZAK_ST_OPEN)
        return;
    if (!field.empty() && field[0] == RECORD_KIND_LAST_DATA)
        com.Data_sts = ZAK_DS_IDLE;
    else if (com.T_mode == static_cast<std::uint32_t>(ZAK_TMODE_ACK))
        com.Data_sts = ZAK_DS_TRANSFERRING;
    else
        com.Data_sts = static_cast<std::uint32_t>(way);
}

} // namespace zak::internal
