// reports.h - the three forms of passcheck's report: a table on standard
// output, JSON for scripts, and a self-contained HTML page with plots.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "check.h"

namespace passcheck {

// all_files: a row for every file; otherwise only for files with problems.
std::unique_ptr<Reporter> text_reporter(std::FILE *out, bool all_files);
std::unique_ptr<Reporter> json_reporter(std::FILE *out);
std::unique_ptr<Reporter> html_reporter(std::FILE *out);

// A one-line account of a file: its end, dumps or groups.
std::string file_status(const FileResult &f);

} // namespace passcheck
