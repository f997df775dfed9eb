// md_grouping.h - when a mission-data packet (APIDs 0x1CA, 0x1CB) starts a
// new X-band file: the mechanism shared by the programs that file mission
// data (the per-run state, the fields a rule reads, the shape of a rule).
// Each program's own rule lives beside that program (merge/merge_md_rules.h,
// real/real_md_rule.h, bandfold/band_md_rules.h) and its settings record
// names it.
//
// Fields of the packet (tlm_record.h): the CCSDS sequence flag (1 first
// segment, 0 continuation, 2 last segment, 3 unsegmented), msf and ssf (top
// two bits of packet bytes 28 and 34), mid (packet bytes 26-27) and rid
// (packet bytes 70-71). A flag value "marks a start" when it is 1 or 3.
#pragma once

#include "record/tlm_record.h"

namespace prog {

// The grouping state of a run.
struct MdGroups {
    bool got_md_start = false;     // a group is open (real: a further first segment was seen)
    bool archive_started = false;  // real: the run's first X-band file was started
    int previous_md_mid = -1;      // -1 (never a 16-bit value): none
    int previous_md_rid = -1;
};

struct MdPacket {
    unsigned seq_flag = 0;
    unsigned msf = 0;
    unsigned ssf = 0;
    unsigned mid = 0;
    unsigned rid = 0;
};

MdPacket md_packet(const rec::Record &r);

// A program's grouping rule: true when the packet starts a new X-band file.
// Updates the state.
using MdRule = bool (*)(MdGroups &g, const MdPacket &p);

// Applies the rule to one mission-data packet.
inline bool starts_md_file(MdRule rule, MdGroups &g, const MdPacket &p)
{
    return rule(g, p);
}

// What the rules have in common.
namespace md {

inline constexpr unsigned SEQ_FIRST = 1;
inline constexpr unsigned SEQ_LAST = 2;

constexpr bool marks_start(unsigned f)
{
    return f == 1 || f == 3;
}

constexpr int id(unsigned v)
{
    return static_cast<int>(v);
}

// A packet that is not a first segment, with no group open: it opens one of
// its own, and the next first segment is compared with nothing.
inline bool open_group(MdGroups &g)
{
    g.got_md_start = true;
    g.previous_md_mid = -1;
    g.previous_md_rid = -1;
    return true;
}

} // namespace md

} // namespace prog
