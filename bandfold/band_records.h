// band_records.h - what bandfold does with each data record of a delivery:
// the listing row and, for mission data, the row tail, the grouping rules and
// the filing into X-band files.
#pragma once

#include "archive_file.h"
#include "md_grouping.h"
#include "run_log.h"
#include "tlm_record.h"

namespace bandfold {

// The mission-data files of the run and the state of the current group.
struct MdFiling {
    prog::ArchiveFile &md_file;
    prog::RunLog &log;   // where unsound packets are reported besides standard error
    prog::MdRule rule;   // the edition's grouping rule
    unsigned md_packet_counter = 0;  // every mission-data packet, filed or not
    prog::MdGroups groups{};
};

// One data record of a delivery (index 0 to 15), listed with the fetch count
// of its delivery; mission data is grouped and filed.
void handle_record(MdFiling &m, const rec::Record &r, int index, int cpn_type, unsigned long fetch);

} // namespace bandfold
