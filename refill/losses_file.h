// losses_file.h - the file of passrefill plan --losses: what a pass lost, as
// the station's tools write it, taken as it is.
//
// - passcatalog --json: its "incomplete" passes; the request's pass is
//   picked by antenna, band (as "S", "X", "all" or the codes 64, 128, 241)
//   and start (to the minute). Each loss has "apid", "first_count",
//   "last_count", "packets", "before", "after" and "bounds" (older
//   catalogues: "first_time" and "last_time", the lost packets' own times);
//   the pass has "run_end", "cut_after" (older: "last_record").
// - passcheck --json (schema_version 2 or 3): its problems of kind "loss",
//   "dropped" and "cut", each with "time": {"before", "after", "source"}.
// - {"losses": [{"apid", "first_count", "last_count", "count", "before",
//   "after"}], "cut": [{"kind": "group"|"dump", "apid", "first_part",
//   "last_part"}]}: losses and the units they cut, given whole.
//
// Times are read as "YYYY/DDD hh:mm:ss.ffff" or "YYYY-MM-DD hh:mm:ss.ffff"
// wherever they appear. A file of none of these forms, or one that does not
// say what to ask for, is refused with one line.
#pragma once

#include <string>

#include "pass_losses.h"
#include "plan.h"
#include "request_file.h"

namespace refill {

struct LossesFile {
    enum class Form { own, passcatalog, passcheck };
    Form form = Form::own;
    PlanInput own;          // Form::own: the losses and units as given (no request times)
    PassLosses pass;        // the reports' forms: placed by add_pass_losses
    bool incomplete = false; // the file says the pass lost something
};

// Reads the file for the pass of the request `pass`. False with a one-line
// message when the file cannot be read, is of no known form, has no entry
// for the pass (passcatalog), or cannot say what to ask for (a loss placed
// nowhere in time, an incomplete pass with neither losses nor a cut).
bool read_losses_file(const std::string &path, const RequestFile &pass, LossesFile &out, std::string &err);

} // namespace refill
