// state_file.h - the after-pass state of a pass, STATE/after/NAME.json: one
// JSON object, replaced atomically (written beside it, synced, renamed over
// it) at each step, so that a reader (the station page) never sees half of
// one.
#pragma once

#include <optional>
#include <string>

namespace after {

struct AfterState {
    std::string pass, key, request;
    int antenna = 0;
    std::string band, start, end;                // end: "YYYY-MM-DD hh:mm:ss" or "rest"
    std::optional<std::string> verdict;          // COMPLETE, INCOMPLETE, UNCHECKED, UNREADABLE
    std::string state = "checking";              // checking, complete, refilling, waiting, gave up,
                                                 // incomplete, failed
    int tries = 0, max_tries = 0;
    std::optional<std::string> next_try;
    std::string window_end, summary, updated, page;
};

// The object's text (one line, a newline at its end).
std::string state_text(const AfterState &s);

// Writes path atomically; false with a message.
bool write_state(const std::string &path, const AfterState &s, std::string &err);

} // namespace after
