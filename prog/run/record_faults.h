// record_faults.h - what the programs do with records a server delivered
// unsound: a packet whose length field claims more than its record holds (or
// a record too short for a packet header), and a record whose length runs
// past the end of its delivery. Neither is filed or forwarded, so every
// archive file and the monitor stream stay whole packets end to end; each is
// named in one line on standard error and in the run log, and the run goes
// on.
#pragma once

#include <cstddef>

#include "output/run_log.h"
#include "record/tlm_record.h"

namespace prog {

// True when the record holds the whole packet its header claims. Otherwise
// the packet is reported, and is then neither filed nor forwarded:
//   "Packet dropped: APID 05C4 claims 1024 bytes, its record holds 768\n"
//   "Packet dropped: its record holds 3 bytes, short of a packet header\n"
bool sound_packet(const rec::Record &r, RunLog &log);

// A data record (index 0 to 15 in its delivery) whose length runs past the
// delivered bytes ends the walk of the delivery; what is dropped with it
// (from the record's first byte to the end of the delivery) is reported:
//   "Record 09/16 runs past its delivery: 2716 bytes dropped\n"
void report_record_overrun(int index, std::size_t dropped, RunLog &log);

} // namespace prog
