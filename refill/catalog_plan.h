// catalog_plan.h - what a pass lost, as the catalogue of passes has it
// (passcheck --catalog), turned into the refill plan's input: each run of
// lost packets with the record times passcheck placed it at, the rest of a
// cut pass, and the mission-data groups and memory dumps those cut into (from
// the pass's archive files, as for a cut run).
#pragma once

#include <optional>
#include <string>

#include "archive.h"
#include "catalog.h"
#include "pass_losses.h"
#include "plan.h"
#include "request_file.h"

namespace refill {

// The pass of a request in the catalogue: known by the request's antenna,
// band and start; the catalogue has the start to the minute (the run log's
// name), or to the second. Nothing, with a message, when the catalogue holds
// no such pass.
std::optional<zakcat::PassRecord> find_pass(zakcat::Catalog &catalog, const RequestFile &pass, std::string &err);

// The pass's losses and the rest of a run that ended before the pass did
// (cut, interrupted, failed: from cut_after, or the last record in entries
// made before cut_after was kept). False with a message where the catalogue
// cannot say what to ask for: a loss with no record time on either side
// (recorded by an older passcheck), a run that ended early without the time
// of its last record, an incomplete pass with neither losses nor an early end.
bool catalog_pass_losses(const zakcat::PassRecord &rec, PassLosses &out, std::string &err);

// Adds the pass's losses, its cut and the groups and dumps they cut into to
// `in` (catalog_pass_losses, then add_pass_losses).
bool catalog_plan_input(const zakcat::PassRecord &rec, const ArchiveDirs &dirs, PlanInput &in, std::string &err);

RecordTime record_time_of(zakcat::Ticks t);

} // namespace refill
