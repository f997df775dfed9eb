// pass_acceptance.h - which status and housekeeping packets passfold files:
// by the record key, the record's VCID and the packet's sequence count it
// decides whether the packet is of a kind that is filed at all, whether it
// came on the virtual channel that kind is taken from, and whether it repeats
// the previous packet of its kind. Independently, packets stamped in the hour
// and minute of the request's end time are not filed.
#pragma once

#include <cstdint>

#include "record/pass_time.h"
#include "record/tlm_record.h"

namespace passfold {

// High nibble x 10 + low nibble; nibbles above 9 are taken as they are
// (0x1A gives 20).
int packed_bcd2int(unsigned char byte);

// Skip flag of a packet tested for repeats: 1 when the gate is false or the
// sequence count equals the previous count; otherwise the count becomes the
// previous count and the result is 0. A gated-out packet leaves the previous
// count alone.
unsigned char handle_duplicate_packets(int &previous, int seq_count, bool gate);

// Skip flag of a packet that passes on its gate alone.
unsigned char handle_duplicate_packets1(bool gate);

// Previous sequence counts of the three status kinds; -1 so that the first
// packet of each kind is never taken for a repeat.
struct SeqMemory {
    int previous_sts1_seq_count = -1;
    int previous_sts2_seq_count = -1;
    int previous_sts3_seq_count = -1;
};

struct Acceptance {
    const char *label;   // "STS1", "HK1", "MD", "DMP", ... or "???"
    unsigned char skip;  // 1: not filed
};

// Classification by record key. The gate is record VCID 0 for the three
// housekeeping kinds and record VCID 1 for the other gated kinds; mission
// data, memory dumps (filed by the dump rules instead) and unknown keys are
// never filed. Only the status kinds are tested for repeats.
Acceptance classify_packet(unsigned key, int record_vcid, int seq_count, SeqMemory &mem);

// The run's time window, from the request's start and end times: their
// hour and minute as PassTime reads them, unchecked; an empty end time gives
// -528 for both, so no packet is ever in the end minute.
struct TimeWindow {
    int start_hour = 0;
    int start_minute = 0;
    int end_hour = 0;
    int end_minute = 0;
    int start_seconds = 0;  // start_hour x 3600 + start_minute x 60
};
TimeWindow time_window(const prog::PassTime &start_tim, const prog::PassTime &end_tim);

// The packet's own time of day, from rec_time.
struct PacketTime {
    int packet_hour = 0;
    int packet_min = 0;
    int packet_sec = 0;
    int current_seconds = 0;
    // current_seconds - start_seconds, as the unsigned 32-bit number it is
    // logged as (a packet before the start time shows as 2^32 minus).
    std::uint32_t elapsed_seconds = 0;
};
PacketTime packet_time(const prog::rec::Record &r, const TimeWindow &w);

// skip1: the packet lies in the hour and minute of the end time. Neither the
// seconds nor the date are compared.
unsigned char in_end_minute(const TimeWindow &w, const PacketTime &t);

} // namespace passfold
