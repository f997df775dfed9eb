// pdu_header.h - the 32-byte PDU header on the wire.
//
//    0        1        2                 6                 10       12
//   +--------+--------+--------+--------+--------+--------+--------+--------+
//   |Flag_ver|Pdu_kind|   Send_seq_cnt (BE32)   |   Recv_seq_cnt (BE32)   |
//   +--------+--------+--------+--------+--------+--------+--------+--------+
//   10                12                                   18
//   +--------+--------+--------+--------+--------+--------+--------+--------+
//   |Data_kind (BE16) |             Moto_id (6 bytes)                       |
//   +--------+--------+--------+--------+--------+--------+--------+--------+
//   18                                  24       25       26
//   +--------+--------+--------+--------+--------+--------+--------+--------+
//   |         Saki_id (6 bytes)         |Sess_id | T_mode |  Pdu_len (BE32) |
//   +--------+--------+--------+--------+--------+--------+--------+--------+
//   28                30                32
//   +--------+--------+--------+--------+
//   | Pdu_len (cont.) | Rec_num (BE16)  |
//   +--------+--------+--------+--------+
//
// All multi-byte fields are unsigned big-endian. Pdu_len counts the header too.
#pragma once

#include "ZAK_all.h"
#include "byte_order.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <span>

namespace zak::internal {

inline constexpr std::size_t OFF_FLAG_VER     = 0;
inline constexpr std::size_t OFF_PDU_KIND     = 1;
inline constexpr std::size_t OFF_SEND_SEQ_CNT = 2;
inline constexpr std::size_t OFF_RECV_SEQ_CNT = 6;
inline constexpr std::size_t OFF_DATA_KIND    = 10;
inline constexpr std::size_t OFF_MOTO_ID      = 12;
inline constexpr std::size_t OFF_SAKI_ID      = 18;
inline constexpr std::size_t OFF_SESSION_ID   = 24;
inline constexpr std::size_t OFF_T_MODE       = 25;
inline constexpr std::size_t OFF_PDU_LEN      = 26;
inline constexpr std::size_t OFF_REC_NUM      = 30;
inline constexpr std::size_t ID_LEN           = 6;

inline constexpr unsigned char FLAG_VER_SENT = 0x41;

using HeaderBytes = std::span<unsigned char, ZAK_HEAD_LEN>;
using ConstHeaderBytes = std::span<const unsigned char, ZAK_HEAD_LEN>;

// The header with its fields in host order.
struct PduHeader {
    std::uint8_t flag_ver = FLAG_VER_SENT;
    std::uint8_t pdu_kind = 0;
    std::uint32_t send_seq_cnt = 0;
    std::uint32_t recv_seq_cnt = 0;
    std::uint16_t data_kind = 0;
    std::array<unsigned char, ID_LEN> moto_id{};
    std::array<unsigned char, ID_LEN> saki_id{};
    std::uint8_t session_id = 0;
    std::uint8_t t_mode = 0;
    std::uint32_t pdu_len = ZAK_HEAD_LEN;
    std::uint16_t rec_num = 0;
};

constexpr void encode_header(const PduHeader &h, HeaderBytes out)
{
    out[OFF_FLAG_VER] = h.flag_ver;
    out[OFF_PDU_KIND] = h.pdu_kind;
    put_be32(out, OFF_SEND_SEQ_CNT, h.send_seq_cnt);
    put_be32(out, OFF_RECV_SEQ_CNT, h.recv_seq_cnt);
    put_be16(out, OFF_DATA_KIND, h.data_kind);
    std::copy(h.moto_id.begin(), h.moto_id.end(), out.begin() + OFF_MOTO_ID);
    std::copy(h.saki_id.begin(), h.saki_id.end(), out.begin() + OFF_SAKI_ID);
    out[OFF_SESSION_ID] = h.session_id;
    out[OFF_T_MODE] = h.t_mode;
    put_be32(out, OFF_PDU_LEN, h.pdu_len);
    put_be16(out, OFF_REC_NUM, h.rec_num);
}

constexpr PduHeader decode_header(ConstHeaderBytes in)
{
    PduHeader h;
    h.flag_ver = in[OFF_FLAG_VER];
    h.pdu_kind = in[OFF_PDU_KIND];
    h.send_seq_cnt = get_be32(in, OFF_SEND_SEQ_CNT);
    h.recv_seq_cnt = get_be32(in, OFF_RECV_SEQ_CNT);
    h.data_kind = get_be16(in, OFF_DATA_KIND);
    std::copy_n(in.begin() + OFF_MOTO_ID, ID_LEN, h.moto_id.begin());
    std::copy_n(in.begin() + OFF_SAKI_ID, ID_LEN, h.saki_id.begin());
    h.session_id = in[OFF_SESSION_ID];
    h.t_mode = in[OFF_T_MODE];
    h.pdu_len = get_be32(in, OFF_PDU_LEN);
    h.rec_num = get_be16(in, OFF_REC_NUM);
    return h;
}

// A received header is valid only with protocol version 4 in the high nibble
// (the low nibble is not examined) and a length that covers the header itself.
constexpr bool header_ok(const PduHeader &h)
{
    return (h.flag_ver >> 4) == 4 && h.pdu_len >= ZAK_HEAD_LEN;
}

// The global `head` holds the wire bytes of the last header built or read.
inline void store_head(ConstHeaderBytes bytes) { std::memcpy(&head, bytes.data(), ZAK_HEAD_LEN); }
inline std::array<unsigned char, ZAK_HEAD_LEN> head_bytes()
{
    std::array<unsigned char, ZAK_HEAD_LEN> b{};
    std::memcpy(b.data(), &head, ZAK_HEAD_LEN);
    return b;
}

// Cause byte of a reset or status report: state x 16 + data state.
inline unsigned char cause_byte()
{
    return static_cast<unsigned char>(com.status * 16u + com.Data_sts);
}

} // namespace zak::internal
