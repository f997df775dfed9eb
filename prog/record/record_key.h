// record_key.h - the identifier of a record by the service of the request:
// the APID for the packet services, the frame's VCID times 256 for the
// virtual-channel and transfer-frame services (matching no APID).
#pragma once

#include "record/tlm_record.h"

namespace prog {

// True for the virtual-channel and transfer-frame services, whose records
// carry frames and whose key is the frame's VCID times 256.
inline bool frame_service(int cpn_type)
{
    return cpn_type == rec::CPN_VC || cpn_type == rec::CPN_FRAME;
}

// vcwk: first byte the APID's high bits or the VCID, second byte the APID's
// low byte (always 0 for the frame services).
struct Vcwk {
    unsigned char b0 = 0;
    unsigned char b1 = 0;
    unsigned key() const { return unsigned{b0} * 256u + b1; }
};

inline Vcwk vcwk_of(const rec::Record &r, int cpn_type)
{
    if (cpn_type == rec::CPN_FRAME)
        return {static_cast<unsigned char>(r.at(rec::OFF_TF_FRAME_VCID) & 0x3F), 0};
    if (cpn_type == rec::CPN_VC)
        return {static_cast<unsigned char>(r.at(rec::OFF_VC_FRAME_VCID) & 0x3F), 0};
    return {static_cast<unsigned char>(r.at(rec::OFF_UNIT + rec::PKT_ID) & 0x07),
            r.at(rec::OFF_UNIT + rec::PKT_ID + 1)};
}

} // namespace prog
