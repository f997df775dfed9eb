// md_grouping.h - when a mission-data packet (APIDs 0x1CA, 0x1CB) starts a
// new X-band file: the grouping rules of the programs side by side, as named
// variants of one decision over the same per-run state.
//
// Fields of the packet (tlm_record.h): the CCSDS sequence flag (1 first
// segment, 0 continuation, 2 last segment, 3 unsegmented), msf and ssf (top
// two bits of packet bytes 28 and 34), mid (packet bytes 26-27) and rid
// (packet bytes 70-71). A flag value "marks a start" when it is 1 or 3.
#pragma once

#include "tlm_record.h"

namespace prog {

enum class MdRule {
    // merge, merge_brief, merge_old: a first segment starts a file when msf
    // and ssf both mark a start or its mid differs from the last first
    // segment's; the run's first packet always starts one.
    merge,
    // merge_seg, merge_hk: flags only, a change of mid alone starts nothing.
    merge_seg,
    // real: the run's first packet starts a file, the next first segment
    // always starts another, after that first segments whose msf and ssf both
    // mark a start.
    real,
    // bandfold: groups end with a last segment; a first segment starts a file
    // when msf or ssf marks a start and its mid or its rid differs from the
    // last first segment's.
    bandfold,
    // bandfold_mid: as bandfold without rid.
    bandfold_mid,
};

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

// Applies the rule to one mission-data packet: true when it starts a new
// X-band file. Updates the state.
bool starts_md_file(MdRule rule, MdGroups &g, const MdPacket &p);

} // namespace prog
