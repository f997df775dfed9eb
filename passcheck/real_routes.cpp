// real_routes.cpp - real's routing table as passcheck reads it, compiled in
// unchanged (read-only) from real's routing source. real keeps no sequence
// counts: every routed packet is filed, repeats included.
#include "../real/routing.cpp"

#include "routes.h"

namespace passcheck {

Route real_route(unsigned apid);

Route real_route(unsigned apid)
{
    const real::Route *r = real::find_route(apid);
    if (r == nullptr)
        return {};
    Route out;
    out.routed = true;
    switch (r->family) {
    case real::Family::status:
    case real::Family::spacecraft: out.kind = Kind::sband; break;
    case real::Family::mission_data: out.kind = Kind::xband; break;
    case real::Family::dump: out.kind = Kind::dump; break;
    }
    return out;
}

} // namespace passcheck
