// packet_list_line.h - one line of the simulator's list of the packets it
// served (tovane_sim --packet-list), as the station's tools read it:
//   "<delivery> <APID, hex> <seq flags> <seq count> <length>
//    <YYYY/DDD hh:mm:ss.ffff> <FNV-1a 32 of the packet, hex>[ <mark>]"
// The simulator writes it (tools/tovane_sim/pdu_log.h, the APID in 4 and
// the FNV in 8 hex digits); fields are apart by spaces or tabs.
#pragma once

#include <cstdint>
#include <string_view>

namespace station {

struct PacketListLine {
    std::uint64_t delivery = 0;
    unsigned apid = 0, flags = 0, count = 0;
    std::uint64_t length = 0;
    std::string_view date, clock;  // "YYYY/DDD" and "hh:mm:ss.ffff", as written, into the line read
    std::uint32_t fnv = 0;
    bool marked = false;           // a mark follows: a fault the packet is part of
};

// Reads the NUL-terminated line s; false when it is not a packet's line (a
// field missing or out of range: APID past 0x7FF, flags past 3, count past
// 0x3FFF, FNV past 32 bits). The time is taken as written; the caller reads it.
bool parse_packet_list_line(const char *s, PacketListLine &l);

} // namespace station
