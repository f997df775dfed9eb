// delivery.h - what merge does with one data delivery: walks its records and,
// for each data record, prints the record's header line and routes it.
#pragma once

#include <span>

#include "routing.h"
#include "tlm_record.h"

namespace merge {

// One data record: its header line (record time, VCID, APID or frame VCID),
// flushed, then routing, which ends the line. index: 0 to 15 in its delivery;
// cpn_type: the service of the request.
void handle_record(Router &router, const rec::Record &r, int index, int cpn_type);

// The records of one data delivery, walked as the receive loop walks them.
void handle_delivery(Router &router, std::span<const unsigned char> data, int cpn_type);

} // namespace merge
