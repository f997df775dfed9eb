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
//
// The station tools (passcheck, passcatalog, passrefill, the simulator and
// the monitor sink) take the same guard, first thing in their main. They
// check their writes to standard output themselves, so there a closed
// standard output becomes /dev/full, where every write fails: the tool's
// own check of its output says so and ends with its failure status, as with
// a full disk, and nothing meant for standard output lands in a file the
// tool opens (an HTML page, a capture, a packet list).
#pragma once

namespace prog {

// What a standard output found closed is opened on.
enum class ClosedOutput {
    discarded,  // /dev/null: the programs, whose run's end reports it
    failing,    // /dev/full: the tools, whose own write checks report it
};

// Opens /dev/null on each of descriptors 0, 1 and 2 that is not open (a
// standard output as `closed` says), and ignores SIGXFSZ. Call first in
// main, before anything is opened.
void prepare_process(ClosedOutput closed = ClosedOutput::discarded);

// Standard output was not open when prepare_process() ran.
bool standard_output_was_closed();

} // namespace prog
