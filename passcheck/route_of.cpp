// route_of.cpp - the filing rules by program.
#include "routes.h"

#include "tlm_record.h"

namespace passcheck {

Route merge_route(unsigned apid, bool hk_edition);
Route real_route(unsigned apid);

Route route_of(Rules rules, unsigned apid)
{
    switch (rules) {
    case Rules::merge: return merge_route(apid, false);
    case Rules::merge_hk: return merge_route(apid, true);
    case Rules::real: return real_route(apid);
    case Rules::bandfold:
        // bandfold files every mission-data packet, repeats included, and
        // nothing else.
        if (apid == rec::APID_MD1 || apid == rec::APID_MD2)
            return {true, Kind::xband, false, -1};
        return {};
    }
    return {};
}

Kind family_kind(unsigned apid)
{
    const Route r = merge_route(apid, false);
    return r.routed ? r.kind : Kind::other;
}

} // namespace passcheck
