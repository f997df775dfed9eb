// real_md_rule.h - real's mission-data grouping rule: when a mission-data
// packet starts a new X-band file (md_grouping.h).
#pragma once

#include "filing/md_grouping.h"

namespace real {

// The run's first packet starts a file, the next first segment always
// starts another, after that first segments whose msf and ssf both mark a
// start.
inline bool md_rule(prog::MdGroups &g, const prog::MdPacket &p)
{
    using namespace prog::md;
    if (!g.archive_started) {
        g.archive_started = true;
        if (p.seq_flag != SEQ_FIRST)
            g.previous_md_mid = -1;
        return true;
    }
    if (p.seq_flag != SEQ_FIRST)
        return false;
    if (!g.got_md_start) {
        g.got_md_start = true;
        return true;
    }
    if (marks_start(p.msf) && marks_start(p.ssf)) {
        g.previous_md_mid = id(p.mid);
        return true;
    }
    return false;
}

} // namespace real
