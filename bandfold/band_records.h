// band_records.h - what bandfold does with each data record of a delivery:
// the listing row and, for mission data, the row tail, the grouping rules and
// the filing into X-band files.
#pragma once

#include "filing/archive_file.h"
#include "dialogue/dialogue.h"
#include "filing/md_grouping.h"
#include "output/monitor_link.h"
#include "output/run_log.h"
#include "record/tlm_record.h"

namespace bandfold {

// Where the two editions of bandfold differ (band_editions.h).
struct Edition {
    // When a mission-data packet starts a new file: a first segment with the
    // start mark begins one when its mid or its rid differs from the last
    // first segment's (first edition), or only its mid (second edition,
    // bandfold_mid).
    prog::MdRule md_rule;
};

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
void handle_record(MdFiling &m, const prog::rec::Record &r, int index, int cpn_type, unsigned long fetch);

// bandfold's rows in the pass listing run (listing_run.h): the run's X-band
// files by the edition's grouping rule. The monitor link is made and closed
// by the run, but nothing is sent on it.
class BandRows {
public:
    using Settings = Edition;
    static constexpr prog::ArchiveKinds archive_kinds{.xband = true};  // mission data only

    BandRows(const Edition &edition, const prog::Request & /*req*/, prog::RunLog &log, prog::ArchiveSet &archives,
             prog::MonitorLink & /*monitor*/)
        : md_{archives.xband, log, edition.md_rule}
    {
    }
    void record(const prog::rec::Record &r, int index, int cpn_type, unsigned long fetch)
    {
        handle_record(md_, r, index, cpn_type, fetch);
    }

private:
    MdFiling md_;
};

} // namespace bandfold
