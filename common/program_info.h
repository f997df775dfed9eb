// program_info.h - `--help` and `--version` of the dialogue programs (merge
// and its editions, passfold, bandfold, bandfold_mid, real).
//
// These programs take no arguments: the request comes from the dialogue on
// standard input. Only `--help` or `--version` given as the one and only
// argument is answered; any other command line is ignored as it always was.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace prog {

// Answers `--help` (the usage) or `--version` (one line) on standard output
// when it is the only argument, before the program connects to anything.
// Returns the exit status for main (0; 1 when standard output cannot be
// written), or nothing when the program is to run as usual. `program` is
// the deliverable's name (ZAK_PROGRAM_NAME, set by the build).
std::optional<int> answer_info_request(int argc, const char *const *argv, std::string_view program);

// The usage text of a program, empty for a name this module does not know.
std::string usage_text(std::string_view program);

} // namespace prog
