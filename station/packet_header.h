// packet_header.h - the primary header of a CCSDS packet, as the station's
// tools read it from archive files, packet lists and the simulator's
// sources: the one decode of its fields, at the offsets of tlm_record.h.
//
//   0-1  version (3 bits), type, secondary-header flag, APID (11 bits)
//   2-3  sequence flags (2 bits), sequence count (14 bits)
//   4-5  data length field: the bytes after the primary header, less one
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "record/tlm_record.h"

namespace station {

inline constexpr std::size_t PACKET_HEADER_LEN = prog::rec::PKT_PRIMARY_LEN;

// Each reader takes bytes that hold its field (the first 2, 4 or 6 bytes of
// the packet); the caller checks the length first.
constexpr unsigned packet_apid(std::span<const std::uint8_t> h)
{
    return prog::rec::get_be16(h, prog::rec::PKT_ID) & 0x7FFu;
}
// 1 first of a group, 0 continuation, 2 last, 3 alone.
constexpr unsigned packet_flags(std::span<const std::uint8_t> h) { return unsigned{h[prog::rec::PKT_SEQ]} >> 6; }
constexpr unsigned packet_count(std::span<const std::uint8_t> h)
{
    return prog::rec::get_be16(h, prog::rec::PKT_SEQ) & 0x3FFFu;
}
constexpr unsigned packet_data_length(std::span<const std::uint8_t> h)
{
    return prog::rec::get_be16(h, prog::rec::PKT_LEN);
}
// The whole packet as its header claims it: data length field + 7.
constexpr std::size_t packet_length(std::span<const std::uint8_t> h)
{
    return std::size_t{packet_data_length(h)} + PACKET_HEADER_LEN + 1;
}

struct PacketHeader {
    unsigned apid = 0;
    unsigned flags = 0;
    unsigned count = 0;
    std::size_t length = 0; // whole packet, header included
};

// The fields of the PACKET_HEADER_LEN bytes at the start of h.
constexpr PacketHeader packet_header(std::span<const std::uint8_t> h)
{
    return {packet_apid(h), packet_flags(h), packet_count(h), packet_length(h)};
}

namespace packet_header_check {
constexpr std::uint8_t kHead[] = {0x0D, 0x20, 0xC0, 0x2A, 0x01, 0x00};
static_assert(packet_header(kHead).apid == 0x520 && packet_header(kHead).flags == 3 &&
              packet_header(kHead).count == 0x2A && packet_header(kHead).length == 0x107);
} // namespace packet_header_check

} // namespace station
