// program_errors.h - the pass's program's standard error, as the unit of the
// pass keeps it (LOGS/NAME.err, emptied at each start of the pass), told
// short for the journal: a program writes a FILENAME line for every archive
// file it opens (hundreds in a pass), and those stay in the file; the other
// lines (the start-up lines, the request, errors, the run's end) are what
// the operator reads.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace after {

struct ProgramErrors {
    std::vector<std::string> lines;   // every line but the FILENAME lines
    std::size_t filenames = 0;        // FILENAME lines left out
};

ProgramErrors program_errors(std::string_view text);

} // namespace after
