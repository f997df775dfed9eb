// open_pause.h - the open's two-second pause taken through the clock seam.
//
// A test file of the library's open declares one OpenPauseSkipped at
// namespace scope: from then on ZAK_open_client does not sleep between the
// connection and its request, and the pauses it asked for are kept for the
// tests to check. End-to-end runs of the programs keep the real pause.
#pragma once

#include "internal/clock.h"

#include <vector>

namespace openpause {

// The pauses asked for since the last take(), in seconds.
inline std::vector<unsigned> asked;

inline std::vector<unsigned> take()
{
    std::vector<unsigned> out;
    out.swap(asked);
    return out;
}

struct OpenPauseSkipped {
    OpenPauseSkipped()
    {
        zak::internal::pause_hook = [](unsigned seconds) { asked.push_back(seconds); };
    }
    ~OpenPauseSkipped() { zak::internal::pause_hook = nullptr; }
    OpenPauseSkipped(const OpenPauseSkipped &) = delete;
    OpenPauseSkipped &operator=(const OpenPauseSkipped &) = delete;
};

} // namespace openpause
