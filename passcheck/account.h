// account.h - the one account of a pass: how its run ended (told by the run
// log, or by the packet list when the log is not given), and, once the
// check is done, the verdict, the totals of its losses and where a run that
// ended before the pass left off. The checker settles it in one place; the
// text, JSON and HTML reports and the catalogue's record read it.
#pragma once

#include <optional>
#include <string>

#include "catalog.h"
#include "check.h"

namespace passcheck {

// How the run ended by its log, with the line that tells it (or why) in
// detail. Not for a run without a log (RunEnd::unknown).
RunEnd end_by_log(const LogResult &log, std::string &detail);

// The run's end in a phrase for the verdict and the cut: "the run was
// interrupted (Run interrupted by SIGTERM)".
std::string end_phrase(const Account &a);

// At the end of the check: the losses' totals, the verdict, and where a run
// that ended before the pass left off.
void settle_account(Summary &s);

// A record time as the catalogue counts time (the one conversion between
// the two); nothing for TIME_UNKNOWN or a time that is no date.
std::optional<zakcat::Ticks> ticks_of(RecTime t);

} // namespace passcheck
