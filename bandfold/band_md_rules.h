// band_md_rules.h - bandfold's two mission-data grouping rules: when a
// mission-data packet starts a new X-band file (md_grouping.h).
#pragma once

#include "filing/md_grouping.h"

namespace bandfold {

namespace detail {

inline bool md_by_group(prog::MdGroups &g, const prog::MdPacket &p, bool rid_counts)
{
    using namespace prog::md;
    if (p.seq_flag == SEQ_FIRST) {
        const int rid = rid_counts ? id(p.rid) : -1;
        g.got_md_start = true;
        const bool changed = id(p.mid) != g.previous_md_mid || (rid_counts && rid != g.previous_md_rid);
        const bool start = (marks_start(p.msf) || marks_start(p.ssf)) && changed;
        g.previous_md_mid = id(p.mid);
        g.previous_md_rid = rid;
        return start;
    }
    const bool start = !g.got_md_start && open_group(g);
    if (p.seq_flag == SEQ_LAST)
        g.got_md_start = false;  // the group ends
    return start;
}

} // namespace detail

// bandfold: groups end with a last segment; a first segment starts a file
// when msf or ssf marks a start and its mid or its rid differs from the last
// first segment's.
inline bool md_rule(prog::MdGroups &g, const prog::MdPacket &p)
{
    return detail::md_by_group(g, p, true);
}

// bandfold_mid: as bandfold without rid.
inline bool md_rule_mid(prog::MdGroups &g, const prog::MdPacket &p)
{
    return detail::md_by_group(g, p, false);
}

} // namespace bandfold
