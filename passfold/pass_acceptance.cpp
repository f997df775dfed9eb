// pass_acceptance.cpp - classification table, repeat tests and time window
// of passfold.
#include "pass_acceptance.h"

#include <array>

namespace passfold {

namespace {

enum class Rule {
    never,        // not filed by this program
    gate_only,    // handle_duplicate_packets1
    gate_repeat,  // handle_duplicate_packets against the kind's previous count
};

struct Kind {
    unsigned key;
    const char *label;
    Rule rule;
    int gate_vcid;
    // Picks the SeqMemory count this kind is compared with. It is dereferenced under gate_repeat
    // alone, so a row with that rule must name a member.
    int SeqMemory::*previous;  // gate_repeat only
};

// The size must equal the number of rows: a spare element would have key 0 and a null label.
constexpr std::array<Kind, 11> kinds{{
    {prog::rec::APID_MD1, "MD", Rule::never, 0, nullptr},
    {prog::rec::APID_MD2, "MD", Rule::never, 0, nullptr},
    {prog::rec::APID_DUMP, "DMP", Rule::never, 0, nullptr},
    {prog::rec::APID_HK1, "HK1", Rule::gate_only, 0, nullptr},
    {prog::rec::APID_HK2, "HK2", Rule::gate_only, 0, nullptr},
    {prog::rec::APID_HK3, "HK3", Rule::gate_only, 0, nullptr},
    {prog::rec::APID_QEL, "QEL", Rule::gate_only, 1, nullptr},
    {prog::rec::APID_MDP, "MDP", Rule::gate_only, 1, nullptr},
    {prog::rec::APID_STS1, "STS1", Rule::gate_repeat, 1, &SeqMemory::previous_sts1_seq_count},
    {prog::rec::APID_STS2, "STS2", Rule::gate_repeat, 1, &SeqMemory::previous_sts2_seq_count},
    {prog::rec::APID_STS3, "STS3", Rule::gate_repeat, 1, &SeqMemory::previous_sts3_seq_count},
}};

} // namespace

// 0x59 gives 5 x 10 + 9 = 59.
int packed_bcd2int(unsigned char byte)
{
    return (byte >> 4) * 10 + (byte & 0x0F);
}

unsigned char handle_duplicate_packets(int &previous, int seq_count, bool gate)
{
    // One count is remembered, so 7, 7, 8 give 0, 1, 0, while 7, 8, 7 give 0 each time.
    if (!gate || seq_count == previous)
        return 1;
    previous = seq_count;
    return 0;
}

unsigned char handle_duplicate_packets1(bool gate)
{
    return gate ? 0 : 1;
}

// Call once per packet: an accepted status count is stored in mem at once, even if handle_record
// then drops the packet for its end minute, and a second call would report a repeat.
Acceptance classify_packet(unsigned key, int record_vcid, int seq_count, SeqMemory &mem)
{
    for (const Kind &k : kinds) {
        if (k.key != (key & 0xFFFFu))
            continue;
        // handle_record passes VCID 0 for the frame service, so kinds gated on 1 are skipped
        // there.
        const bool gate = record_vcid == k.gate_vcid;
        switch (k.rule) {
        case Rule::never: return {k.label, 1};
        case Rule::gate_only: return {k.label, handle_duplicate_packets1(gate)};
        case Rule::gate_repeat:
            return {k.label, handle_duplicate_packets(mem.*k.previous, seq_count, gate)};
        }
    }
    return {"???", 1};
}

TimeWindow time_window(const prog::PassTime &start_tim, const prog::PassTime &end_tim)
{
    TimeWindow w;
    w.start_hour = start_tim.hour();
    w.start_minute = start_tim.minute();
    w.end_hour = end_tim.hour();
    w.end_minute = end_tim.minute();
    w.start_seconds = w.start_hour * 3600 + w.start_minute * 60;
    return w;
}

PacketTime packet_time(const prog::rec::Record &r, const TimeWindow &w)
{
    PacketTime t;
    t.packet_hour = packed_bcd2int(r.at(prog::rec::OFF_TIME + 4));
    t.packet_min = packed_bcd2int(r.at(prog::rec::OFF_TIME + 5));
    t.packet_sec = packed_bcd2int(r.at(prog::rec::OFF_TIME + 6));
    t.current_seconds = t.packet_hour * 3600 + t.packet_min * 60 + t.packet_sec;
    // Midnight is not allowed for: start 23:50 (85800) and packet 00:10:00 (600) give -85200,
    // stored as 4294882096.
    t.elapsed_seconds = static_cast<std::uint32_t>(t.current_seconds - w.start_seconds);
    return t;
}

unsigned char in_end_minute(const TimeWindow &w, const PacketTime &t)
{
    // With end time 12:30, packets from 12:30:00 to 12:30:59 give 1, and 12:31:00 gives 0 again.
    return w.end_hour == t.packet_hour && w.end_minute == t.packet_min ? 1 : 0;
}

} // namespace passfold
