// listing_run.h - the filing of passfold and bandfold (program.h): the pass
// listing, a table header after the receive lines of each delivery, and each
// data record handed to the program's rows with the fetch count of its
// delivery (listing_row.h). Neither writes a "Last packet" line.
//
// Rows, the program's own part: Rows::Settings, Rows::archive_kinds (the
// kinds of archive file it files into), a constructor like the filing's,
// and record(r, index, cpn_type, fetch).
#pragma once

#include "filing/archive_file.h"
#include "dialogue/dialogue.h"
#include "listing/listing_row.h"
#include "output/monitor_link.h"
#include "run/run_end.h"
#include "output/run_log.h"
#include "record/tlm_record.h"

namespace prog {

template <class Rows>
class ListingRun {
public:
    using Settings = typename Rows::Settings;
    static constexpr ArchiveKinds archive_kinds = Rows::archive_kinds;

    ListingRun(const Settings &settings, const Request &req, RunLog &log, ArchiveSet &archives,
               MonitorLink &monitor)
        : cpn_type_(req.cpn_type), rows_(settings, req, log, archives, monitor)
    {
    }

    void delivery(int pdu_kind) { listing_.delivery(pdu_kind); }
    void record(const rec::Record &r, int index) { rows_.record(r, index, cpn_type_, listing_.fetch()); }
    const EndDate *end_date() const { return nullptr; }

private:
    const int cpn_type_;
    Rows rows_;
    Listing listing_;
};

} // namespace prog
