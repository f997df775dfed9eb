// md_grouping.cpp - the mission-data grouping rules.
#include "md_grouping.h"

namespace prog {

namespace {

constexpr unsigned SEQ_FIRST = 1;
constexpr unsigned SEQ_LAST = 2;

constexpr bool marks_start(unsigned f)
{
    return f == 1 || f == 3;
}

int id(unsigned v)
{
    return static_cast<int>(v);
}

// A packet that is not a first segment, with no group open: it opens one of
// its own, and the next first segment is compared with nothing.
bool open_group(MdGroups &g)
{
    g.got_md_start = true;
    g.previous_md_mid = -1;
    g.previous_md_rid = -1;
    return true;
}

bool merge_rule(MdGroups &g, const MdPacket &p, bool mid_counts)
{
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

bool real_rule(MdGroups &g, const MdPacket &p)
{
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

bool bandfold_rule(MdGroups &g, const MdPacket &p, bool rid_counts)
{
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

} // namespace

MdPacket md_packet(const rec::Record &r)
{
    return MdPacket{r.seq_flags(), r.md_msf(), r.md_ssf(), r.md_mid(), r.md_rid()};
}

bool starts_md_file(MdRule rule, MdGroups &g, const MdPacket &p)
{
    switch (rule) {
    case MdRule::merge: return merge_rule(g, p, true);
    case MdRule::merge_seg: return merge_rule(g, p, false);
    case MdRule::real: return real_rule(g, p);
    case MdRule::bandfold: return bandfold_rule(g, p, true);
    case MdRule::bandfold_mid: return bandfold_rule(g, p, false);
    }
    return false;
}

} // namespace prog
