// process_start.h - what a program makes sure of before it opens anything.
//
// A launcher may start a program with standard input, output or error
// closed. The next descriptor the program opened (the monitor link, the run
// log, the telemetry socket) would then take number 0, 1 or 2, and the
// listing, the prompts or the error lines would go into it. So each of the
// three that is not open is opened on /dev/null first. A standard output
// that was closed counts as an output stream that failed: the run's end
// says so and ends with EXIT_OUTPUT_FAILED.
//
// A file-size limit (ulimit -f) would end the process with SIGXFSZ at the
// first archive write past it, tearing the file mid-packet and losing every
// packet still buffered. The signal is ignored, so such a write fails with
// EFBIG and takes the path of any failed write: the file cut back to its
// last whole packet, the failure reported once, the run going on.
#pragma once

namespace prog {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is not open, and
// ignores SIGXFSZ. Call first in main, before anything is opened.
void prepare_process();

// Standard output was not open when prepare_process() ran.
bool standard_output_was_closed();

} // namespace prog
