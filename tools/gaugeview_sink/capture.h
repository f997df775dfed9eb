// capture.h - what gaugeview_sink does with one connection: every byte
// received is appended to the output file, up to an optional limit after
// which reading stops (a monitor that stalls).
#pragma once

#include <csignal>

namespace sink {

struct Capture {
    long long received = 0;    // bytes taken in all, across connections
    long long stop_after = -1; // -1: no limit
    int error = 0;             // errno of a failed write
};

enum class CaptureEnd {
    Closed,      // the peer closed the connection
    Stalled,     // the limit is reached: nothing more is read
    Stopped,     // `stop` was set
    WriteFailed, // the output file could not be written (errno in Capture::error)
};

// Reads connection `conn` into descriptor `out` until one of the ends above.
// `stop` is looked at between reads (at least every 200 ms).
CaptureEnd capture(int conn, int out, Capture &state, const volatile std::sig_atomic_t &stop);

} // namespace sink
