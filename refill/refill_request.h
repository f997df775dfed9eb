// refill_request.h - the request file of one refill: the pass's request
// with the range's start and end, filing into directories of its own.
#pragma once

#include <string>

#include "plan.h"
#include "request_file.h"

namespace refill {

// Makes out/refill-<start>/ with sband/, xband/, dump/ and log/ in it (out
// itself is made when missing) and writes the refill's request file there,
// "request": the pass's request (read from pass_path) with the range's start
// and end (or "rest"), those four directories, and no dry-run. Never writes
// into a refill's directory that is there already. Returns the request
// file's path, or false with a message.
bool write_refill_request(const RequestFile &pass, const std::string &pass_path, const TimeRange &range,
                          std::string out, std::string &path, std::string &err);

} // namespace refill
