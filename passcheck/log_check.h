// log_check.h - the run log of the run that wrote the archives: the S-band
// files it opened ("First packet" lines, named by that packet's time), the
// X-band files it opened (their names), how the run ended ("Last packet"
// after the server's close) and the errors it wrote.
#pragma once

#include <string>
#include <vector>

#include "check.h"

namespace passcheck {

// A file the log says was opened: the X-band name as written, or for an
// S-band file the time part of its name ("YYYY" and "_hhmmssffff"; the month
// and day are left out because real names files by the operator's date).
struct LoggedFile {
    Kind kind = Kind::other;
    std::string name;          // X-band: base name
    std::string year, time;    // S-band: "2006", "_1234560000"
};

// The archive name "YYYYMMDD_hhmmssffff" a file's name is, or starts with
// when a run filed it beside another run's file ("<name>.<process id>");
// empty for another name.
std::string archive_base(const std::string &name);

// Reads the log; false with errno when it cannot be read.
bool read_run_log(const std::string &path, LogResult &result, std::vector<LoggedFile> &files);

} // namespace passcheck
