// merge_md_rules.h - merge's two mission-data grouping rules: when a
// mission-data packet starts a new X-band file (md_grouping.h).
#pragma once

#include "filing/md_grouping.h"

namespace merge {

namespace detail {

inline bool md_by_flags(prog::MdGroups &g, const prog::MdPacket &p, bool mid_counts)
{
    using namespace prog::md;
    if (p.seq_flag == SEQ_FIRST) {
        g.got_md_start = true;
        const bool flags = marks_start(p.msf) && marks_start(p.ssf);
        if (!mid_counts) {
            if (flags)
                g.previous_md_mid = id(p.mid);
            return flags;
        }
        const bool start = flags || id(p.mid) != g.previous_md_mid;
        g.previous_md_mid = id(p.mid);
        return start;
    }
    return !g.got_md_start && open_group(g);
}

} // namespace detail

// merge, merge_brief, merge_old: a first segment starts a file when msf and
// ssf both mark a start or its mid differs from the last first segment's;
// the run's first packet always starts one.
inline bool md_rule(prog::MdGroups &g, const prog::MdPacket &p)
{
    return detail::md_by_flags(g, p, true);
}

// merge_seg, merge_hk: flags only, a change of mid alone starts nothing.
inline bool md_rule_seg(prog::MdGroups &g, const prog::MdPacket &p)
{
    return detail::md_by_flags(g, p, false);
}

} // namespace merge
