// exit_status.h - the exit statuses of the programs: named by the help
// (program_info.h) and the input error of the dialogue, given by the run's
// open and end (run/receive_loop.h, run/run_end.h).
#pragma once

namespace prog {

// Exit statuses.
inline constexpr int EXIT_OPEN_FAILED = -1;
inline constexpr int EXIT_CLOSE_FAILED = -3;
inline constexpr int EXIT_INPUT_ERROR = -4;
// The run went to its end, but packets could not be filed or an output
// stream failed (an archive file, the run log, standard output): the same
// value dumpview ends with when its output cannot be written. A run that
// ends for one of the causes above keeps that cause's status.
inline constexpr int EXIT_OUTPUT_FAILED = 3;

} // namespace prog
