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
#include "plan.h"
#include "request_file.h"

namespace refill {

// The catalogue's band code of a request's band (S, X, all, or 1, 2, 3).
std::optional<int> catalog_band(const std::string &band);

// The pass of a request in the catalogue: known by the request's antenna,
// band and start; the catalogue has the start to the minute (the run log's
// name), or to the second. Nothing, with a message, when the catalogue holds
// no such pass.
std::optional<zakcat::PassRecord> find_pass(zakcat::Catalog &catalog, const RequestFile &pass, std::string &err);

// Adds the pass's losses, its cut and the groups and dumps they cut into to
// `in`. False with a message where the catalogue cannot say what to ask for:
// a loss without record times (the pass was checked without its packet
// list), a cut pass without the time of its last record, an incomplete pass
// with neither losses nor a cut.
bool catalog_plan_input(const zakcat::PassRecord &rec, const ArchiveDirs &dirs, PlanInput &in, std::string &err);

RecordTime record_time_of(zakcat::Ticks t);

} // namespace refill
