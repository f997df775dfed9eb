// md_grouping.cpp - the fields of a mission-data packet that the grouping
// rules read.
#include "filing/md_grouping.h"

namespace prog {

MdPacket md_packet(const rec::Record &r)
{
    return MdPacket{r.seq_flags(), r.md_msf(), r.md_ssf(), r.md_mid(), r.md_rid()};
}

} // namespace prog
