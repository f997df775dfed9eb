// merge_routes.cpp - merge's routing table as passcheck reads it. The table
// and its lookup live in merge's routing source; they are compiled in here
// unchanged (read-only), so that passcheck follows the very rows merge and
// its editions file by, never a copy of them.
#include "../merge/routing.cpp"

#include "routes.h"

namespace passcheck {

Route merge_route(unsigned apid, bool hk_edition);

Route merge_route(unsigned apid, bool hk_edition)
{
    const merge::Edition &ed = hk_edition ? merge::editions::hk : merge::editions::principal;
    const merge::Route *r = merge::find_route(apid, ed);
    if (r == nullptr)
        return {};
    Route out;
    out.routed = true;
    switch (r->family) {
    case merge::Family::status:
    case merge::Family::spacecraft: out.kind = Kind::sband; break;
    case merge::Family::mission_data: out.kind = Kind::xband; break;
    case merge::Family::dump: out.kind = Kind::dump; break;
    }
    out.repeat_tested = r->dup_slot != merge::NONE;
    out.previous_start = r->family == merge::Family::status ? ed.previous_sts_start : -1;
    return out;
}

} // namespace passcheck
