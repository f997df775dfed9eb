// pass_losses.h - what a pass lost as the station's reports give it (the
// catalogue of passes, passcatalog's and passcheck's JSON), turned into the
// refill plan's input: each run of lost packets placed in time, the rest of
// a run that ended before the pass did, and the mission-data groups and
// memory dumps those cut into, found in the pass's archive files.
//
// The reports place a loss by the packets held around it in one of three
// ways: the held packets' own record times (from the packet list), the start
// times of the archive files holding them (their names: each held packet is
// at or after its file's time), or, in older reports, the lost packets' own
// times. Each becomes a range from a time at or before the held packet before
// the loss to one at or after the held packet after it, so that the refill
// brings both and the join can place the lost packets between them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "archive.h"
#include "plan.h"
#include "record_time.h"
#include "request_file.h"

namespace refill {

// How a report places a loss in time.
enum class LossTimes {
    held,      // before/after: the held packets' own record times
    bounds,    // before/after: the start times of the files holding them
    lost,      // before/after: the first and last lost packets' own times (older reports)
};

struct PassLoss {
    unsigned apid = 0;
    unsigned first_count = 0, last_count = 0;
    std::uint64_t count = 0;
    std::optional<RecordTime> before, after;
    LossTimes times = LossTimes::held;
};

// A pass's losses as a report has them.
struct PassLosses {
    std::vector<PassLoss> losses;
    // The run ended before the pass did (cut, interrupted, failed): the rest
    // is asked for from the record time of the last packet held.
    std::optional<RecordTime> cut_after;
    // The pass's last record, when known: where a loss placed by file names
    // in the last file of its kind may end.
    std::optional<RecordTime> last_record;
    // The filing program rolls its S-band file over (rolls_sband_over): a
    // run that ended early left its last S-band file open, asked for again
    // from its start, so that the refill counts towards the rollover from
    // the same packet as an uncut run and files the rollover under the
    // uncut run's name.
    bool sband_rollover = false;
};

// A pass as the catalogue knows it: antenna, band code (64, 128, 241) and
// the request's start.
struct PassKey {
    int antenna = 0;
    int band = 0;
    RecordTime start;
};

// The catalogue's band code of a request's band (S, X, all, or 1, 2, 3).
std::optional<int> catalog_band(const std::string &band);
// The pass key of a request file; false with a message when it names no
// band, antenna or start.
bool pass_key(const RequestFile &pass, PassKey &key, std::string &err);
// Same minute (the catalogue has a pass's start to the minute, as the run
// log's name).
bool same_minute(const RecordTime &a, const RecordTime &b);

// The archive files of a pass by kind: the start time of every file (its
// name), in time order. Each directory is listed once, when a loss first
// needs it, and every later question is answered from that list.
class ArchiveIndex {
public:
    explicit ArchiveIndex(ArchiveDirs dirs) : dirs_(std::move(dirs)) {}
    // The mission-data group or memory dump of an X-band or dump APID that a
    // loss from time t on may have cut into: from the start of the last file
    // of its kind that starts at or before t. Nothing for an S-band APID or
    // when no such file is there. False with a message when the directory
    // cannot be read.
    bool unit_holding(unsigned apid, const RecordTime &t, std::optional<CutUnit> &unit, std::string &err);
    // The start of the first file of the APID's kind that starts after t
    // (nothing when none does): every packet of a file starting at or
    // before t comes before it.
    bool next_start(unsigned apid, const RecordTime &t, std::optional<RecordTime> &next, std::string &err);
    // The start of the last file of a kind (nothing when there is none).
    bool last_start(Kind kind, std::optional<RecordTime> &last, std::string &err);

private:
    const std::vector<RecordTime> *starts(Kind k, std::string &err);
    ArchiveDirs dirs_;
    std::optional<std::vector<RecordTime>> sband_, xband_, dump_;
};

// Adds the pass's losses, its cut and the groups and dumps they cut into to
// `in`, listing each archive directory of the pass once. False with a
// message when a directory cannot be read.
bool add_pass_losses(const PassLosses &p, const ArchiveDirs &dirs, PlanInput &in, std::string &err);

// "APID 01CA counts 3118-3124 (7 packets)"
std::string loss_text(const PassLoss &l);

} // namespace refill
