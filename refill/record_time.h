// record_time.h - the record time of a telemetry record as the refill works
// with it: written as the simulator's lists and passcheck write it
// ("YYYY/DDD hh:mm:ss.ffff"), as a request writes it ("YYYYMMDDhhmmss", to the
// second) and as an archive file's name carries it ("YYYYMMDD_hhmmssffff").
// The record time itself, its texts and its calendar are the station
// tools' one record-time module (station/rec_time.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "rec_time.h"

namespace refill {

using RecordTime = station::YearDay;

// "YYYY/DDD hh:mm:ss.ffff" or "YYYY-MM-DD hh:mm:ss.ffff" (the fraction may
// be left out in either).
using station::parse_record_time;
// "YYYYMMDDhhmmss".
std::optional<RecordTime> parse_request_time(std::string_view text);
// An archive file's base name, "YYYYMMDD_hhmmssffff" (anything after the 19
// characters, such as ".<process id>", is ignored).
std::optional<RecordTime> parse_archive_name(std::string_view name);

std::string record_text(const RecordTime &t);   // "YYYY/DDD hh:mm:ss.ffff"
std::string request_text(const RecordTime &t);  // "YYYYMMDDhhmmss" (the fraction dropped)

// The start of t's second, and the first whole second at or after t.
RecordTime floor_second(RecordTime t);
RecordTime ceil_second(RecordTime t);
// t moved by n whole seconds (either way), across days and years.
RecordTime add_seconds(RecordTime t, int n);

} // namespace refill
