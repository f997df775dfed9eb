// ZAK_tlm_open.cpp - the telemetry open with one antenna and one band, as the
// programs of the current library generation call it: builds the table of
// eight antenna/band pairs (the operator's pair first, the rest zero, so the
// first empty pair ends the list) and opens with ZAK_tlm_open_tovane.
// The older generation defines ZAK_tlm_open itself; programs built on it do
// not link this.
#include <array>

#include "ZAK_all.h"

int ZAK_tlm_open(int req_type, int sel_kind, int sat, int ant, int band, int cpn_type,
                 int sel_count, const CPN_DATA *selectors, int max_records,
                 const char *start_time, const char *end_time, const char *passno)
{
    std::array<ZAK_ANT_BAND, ZAK_ANT_BAND_ENTRIES> ant_band{};
    ant_band[0] = ZAK_ANT_BAND{ant, band};
    return ZAK_tlm_open_tovane(req_type, sel_kind, sat, ant_band, cpn_type, sel_count, selectors,
                               max_records, start_time, end_time, passno);
}
