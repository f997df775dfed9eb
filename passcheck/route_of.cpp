// route_of.cpp - the filing rules by program.
#include "routes.h"

namespace passcheck {

// Declared here and not in routes.h, so users of that header go through route_of.
Route merge_route(unsigned apid, bool hk_edition);
Route real_route(unsigned apid);
Route bandfold_route(unsigned apid);

Route route_of(Rules rules, unsigned apid)
{
    switch (rules) {
    case Rules::merge: return merge_route(apid, false);
    case Rules::merge_hk: return merge_route(apid, true);
    case Rules::real: return real_route(apid);
    case Rules::bandfold: return bandfold_route(apid);
    }
    // A default Route has routed false: nothing is filed.
    return {};
}

Kind family_kind(unsigned apid)
{
    const Route r = merge_route(apid, false);
    // An APID without a route counts as other.
    return r.routed ? r.kind : Kind::other;
}

} // namespace passcheck
