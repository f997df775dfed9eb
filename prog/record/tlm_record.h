// tlm_record.h - the telemetry record as the server delivers it: the one
// place where its byte offsets are written down. Readers and the simulator
// (which writes records) both use these constants.
//
// A delivery is a run of records back to back; a record at offset lg is
// followed by one at lg + 12 + rec_length. At most 16 records are walked.
//
//   record                                                  delivered unit
//   0        1   2        3       8            12  14           23  24
//   +--------+---+--------+-------+------------+---+------------+---+--------+...
//   |rec_kind| - |rec_vcid|   -   | rec_length | - | rec_time(9)| - |rec_band|
//   +--------+---+--------+-------+------------+---+------------+---+--------+...
//   28       29           34  35       36   51          57   68         76
//   |rec_brt | rec_passno | - |rec_ant| -  | aux_time(6)| -  | rec_grt(8)| packet or frame ...
//
//   packet (record offset 76 = packet offset 0)
//   76-77 identification (APID = (b76 & 7) << 8 | b77)   78-79 sequence flags/count
//   80-81 data length field (packet is field + 7 bytes)   82-85 first 4 data bytes
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "internal/byte_order.h"

namespace prog::rec {

inline constexpr std::size_t RECV_BUF_LEN   = 164600; // the programs' receive buffer
inline constexpr int         MAX_RECORDS    = 16;     // records walked per delivery
inline constexpr std::size_t HDR_LEN        = 12;     // record header

// record kinds
inline constexpr unsigned char KIND_FIRST = 1;
inline constexpr unsigned char KIND_DATA  = 2;
inline constexpr unsigned char KIND_LAST  = 4;

// record offsets
inline constexpr std::size_t OFF_KIND     = 0;
inline constexpr std::size_t OFF_VCID     = 2;
inline constexpr std::size_t OFF_LENGTH   = 8;   // 4 bytes, big-endian
inline constexpr std::size_t OFF_TIME     = 14;  // 9 bytes BCD: yyyy ddd(d) hh mm ss ffff
inline constexpr std::size_t TIME_LEN     = 9;
inline constexpr std::size_t OFF_BAND     = 24;
inline constexpr std::size_t OFF_BRT      = 28;
inline constexpr std::size_t OFF_PASSNO   = 29;  // 5 bytes
inline constexpr std::size_t PASSNO_LEN   = 5;
inline constexpr std::size_t OFF_ANT      = 35;
inline constexpr std::size_t OFF_AUXTIME  = 51;  // 6 bytes
inline constexpr std::size_t AUXTIME_LEN  = 6;
inline constexpr std::size_t OFF_GRT      = 68;  // 8 bytes BCD
inline constexpr std::size_t GRT_LEN      = 8;
inline constexpr std::size_t OFF_UNIT     = 76;  // packet or frame

// packet fields, as packet offsets (add OFF_UNIT for record offsets)
inline constexpr std::size_t PKT_ID       = 0;   // 2 bytes
inline constexpr std::size_t PKT_SEQ      = 2;   // 2 bytes
inline constexpr std::size_t PKT_LEN      = 4;   // 2 bytes, data length field
inline constexpr std::size_t PKT_SECHDR   = 6;   // 4 bytes
inline constexpr std::size_t PKT_PRIMARY_LEN = 6;
// mission data (APIDs 0x1CA, 0x1CB)
inline constexpr std::size_t PKT_MD_MID   = 26;  // 2 bytes
inline constexpr std::size_t PKT_MD_MSF   = 28;  // top 2 bits
inline constexpr std::size_t PKT_MD_SSF   = 34;  // top 2 bits
inline constexpr std::size_t PKT_MD_RID   = 70;  // 2 bytes
// memory dump (APID 0x320)
inline constexpr std::size_t PKT_DUMP_MEMID = 9;
inline constexpr std::size_t PKT_DUMP_SEQ   = 12; // & 0xC0
inline constexpr std::size_t PKT_DUMP_MARK  = 19; // high nibble 0xE marks dump data

// frames: the VCID byte for the virtual-channel and transfer-frame services
inline constexpr std::size_t OFF_VC_FRAME_VCID = 77; // low 6 bits (virtual channel)
inline constexpr std::size_t OFF_TF_FRAME_VCID = 81; // low 6 bits (transfer frame)

// APIDs
inline constexpr unsigned APID_STS1 = 0x5C4;
inline constexpr unsigned APID_STS2 = 0x5C6;
inline constexpr unsigned APID_STS3 = 0x5C8;
inline constexpr unsigned APID_HK1  = 0x420;
inline constexpr unsigned APID_HK2  = 0x428;
inline constexpr unsigned APID_HK3  = 0x440;
inline constexpr unsigned APID_QEL  = 0x542;
inline constexpr unsigned APID_MDP  = 0x5C2;
inline constexpr unsigned APID_MD1  = 0x1CA;
inline constexpr unsigned APID_MD2  = 0x1CB;
inline constexpr unsigned APID_DUMP = 0x320;

// CPN service type codes
inline constexpr int CPN_PACKET = 1;
inline constexpr int CPN_VC     = 2;
inline constexpr int CPN_FRAME  = 8;

// Multi-byte fields are big-endian, read and written with the system's one
// set of byte-order helpers.
using zak::internal::get_be16;
using zak::internal::get_be32;
using zak::internal::put_be16;
using zak::internal::put_be32;
// The same, at a pointer into bytes known to hold the field.
inline constexpr std::uint32_t be16(const unsigned char *p) { return get_be16(std::span(p, 2), 0); }
inline constexpr std::uint32_t be32(const unsigned char *p) { return get_be32(std::span(p, 4), 0); }

// A view of one record inside a delivery. Only constructed by Walk, which
// guarantees that the 12-byte header and rec_length bytes of body lie inside
// the delivered bytes; field readers of the body check the body length and
// read 0 for bytes the record does not hold.
class Record {
public:
    Record() = default;
    Record(std::span<const unsigned char> bytes, std::size_t offset)
        : bytes_(bytes), offset_(offset) {}

    std::span<const unsigned char> bytes() const { return bytes_; }
    std::size_t offset() const { return offset_; }      // lg in the receive buffer
    std::size_t size() const { return bytes_.size(); }  // 12 + rec_length

    unsigned char at(std::size_t off) const { return off < bytes_.size() ? bytes_[off] : 0; }
    unsigned char kind() const { return at(OFF_KIND); }
    unsigned char vcid() const { return at(OFF_VCID); }
    std::uint32_t length() const { return get_be32(bytes_, OFF_LENGTH); }

    // The delivered unit: from record offset 76 to the end of the record.
    std::span<const unsigned char> unit() const
    {
        return bytes_.size() > OFF_UNIT ? bytes_.subspan(OFF_UNIT) : std::span<const unsigned char>{};
    }
    unsigned char pkt(std::size_t pkt_off) const { return at(OFF_UNIT + pkt_off); }
    unsigned apid() const { return (unsigned{pkt(PKT_ID)} & 0x07u) << 8 | pkt(PKT_ID + 1); }
    unsigned seq_flags() const { return unsigned{pkt(PKT_SEQ)} >> 6; }
    unsigned seq_count() const { return (unsigned{pkt(PKT_SEQ)} & 0x3Fu) << 8 | pkt(PKT_SEQ + 1); }
    // mission-data fields (APIDs 0x1CA, 0x1CB)
    unsigned md_mid() const { return unsigned{pkt(PKT_MD_MID)} << 8 | pkt(PKT_MD_MID + 1); }
    unsigned md_msf() const { return unsigned{pkt(PKT_MD_MSF)} >> 6; }
    unsigned md_ssf() const { return unsigned{pkt(PKT_MD_SSF)} >> 6; }
    unsigned md_rid() const { return unsigned{pkt(PKT_MD_RID)} << 8 | pkt(PKT_MD_RID + 1); }
    // whole packet length as its header claims: data length field + 7
    unsigned packet_len() const { return (unsigned{pkt(PKT_LEN)} << 8 | pkt(PKT_LEN + 1)) + 7u; }
    // The packet bytes as claimed by its header, cut at the end of the record
    // so that nothing past the delivered bytes is ever filed or forwarded.
    std::span<const unsigned char> packet() const
    {
        auto u = unit();
        std::size_t n = packet_len();
        return u.first(n < u.size() ? n : u.size());
    }

private:
    std::span<const unsigned char> bytes_{};
    std::size_t offset_ = 0;
};

// Walks the records of one delivery: at most 16, never outside the delivered
// bytes. A record whose header or whose rec_length runs past the delivered
// length ends the walk, like a kind other than 1, 2 or 4 does.
class Walk {
public:
    explicit Walk(std::span<const unsigned char> delivery) : d_(delivery) {}

    // Kind of the record at the current offset; 0 past the delivered bytes
    // (a cleared buffer reads 0 after the last record) and after 16 records.
    unsigned char peek_kind() const
    {
        return index_ < MAX_RECORDS && lg_ < d_.size() ? d_[lg_ + OFF_KIND] : 0;
    }

    // Next record, or false at the end of the delivery. The caller decides by
    // peek_kind() what ends the walk; the walk itself stops after 16 records.
    bool next(Record &r)
    {
        if (index_ >= MAX_RECORDS || lg_ + HDR_LEN > d_.size())
            return false;
        std::uint32_t len = get_be32(d_, lg_ + OFF_LENGTH);
        if (len > d_.size() - lg_ - HDR_LEN)
            return false;
        r = Record(d_.subspan(lg_, HDR_LEN + len), lg_);
        lg_ += HDR_LEN + len;
        ++index_;
        return true;
    }
    int index() const { return index_; }     // records handed out so far
    std::size_t lg() const { return lg_; }

private:
    std::span<const unsigned char> d_;
    std::size_t lg_ = 0;
    int index_ = 0;
};

} // namespace prog::rec
