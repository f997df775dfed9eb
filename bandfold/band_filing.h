// band_filing.h - where bandfold files packets: every mission-data packet
// (APIDs 0x1CA, 0x1CB), an immediate repeat of its sequence count included,
// into the X-band files, and nothing else. bandfold's record handling files
// by this record and passcheck checks bandfold's archives by it.
#pragma once

#include <array>

#include "record/tlm_record.h"

namespace bandfold {

struct Filing {
    std::array<unsigned, 2> xband_apids;  // filed into the X-band files
    bool repeats_filed;                   // a repeat of the previous count is filed too

    constexpr bool files_xband(unsigned apid) const
    {
        for (const unsigned a : xband_apids)
            if (a == apid)
                return true;
        return false;
    }
};

inline constexpr Filing filing{{prog::rec::APID_MD1, prog::rec::APID_MD2}, true};

} // namespace bandfold
