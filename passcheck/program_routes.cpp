// program_routes.cpp - the filing rules of merge, its editions, real and
// bandfold as passcheck reads them. The routing table and its lookup live in
// the router of merge and real (prog/routing/router.h), and each program's
// settings record comes from its own header, as does bandfold's filing
// record (bandfold/band_filing.h), so that passcheck follows the very rows
// the programs file by, never a copy of them.
#include "routing/router.h"

#include "band_filing.h"
#include "edition.h"
#include "settings.h"
#include "routes.h"

namespace passcheck {

Route program_route(unsigned apid, const prog::RouterSettings &set);
Route merge_route(unsigned apid, bool hk_edition);
Route real_route(unsigned apid);
Route bandfold_route(unsigned apid);

Route program_route(unsigned apid, const prog::RouterSettings &set)
{
    const prog::Route *r = prog::find_route(apid, set);
    if (r == nullptr)
        return {};
    Route out;
    out.routed = true;
    switch (r->family) {
    case prog::Family::status:
    case prog::Family::spacecraft: out.kind = Kind::sband; break;
    case prog::Family::mission_data: out.kind = Kind::xband; break;
    case prog::Family::dump: out.kind = Kind::dump; break;
    }
    out.repeat_tested = set.duplicate_test && r->dup_slot != prog::NONE;
    out.previous_start = r->family == prog::Family::status ? set.previous_sts_start : -1;
    return out;
}

Route merge_route(unsigned apid, bool hk_edition)
{
    return program_route(apid, hk_edition ? merge::editions::hk.filing : merge::editions::principal.filing);
}

Route real_route(unsigned apid)
{
    return program_route(apid, real::program.filing);
}

Route bandfold_route(unsigned apid)
{
    if (!bandfold::filing.files_xband(apid))
        return {};
    return {true, Kind::xband, !bandfold::filing.repeats_filed, -1};
}

} // namespace passcheck
