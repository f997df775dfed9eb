/*
 * Walks the text line by line, counting the FILENAME lines and copying the others in order, empty
 * ones dropped.
 */
#include "program_errors.h"

namespace after {

ProgramErrors program_errors(std::string_view text)
{
    ProgramErrors out;
    while (!text.empty()) {
        const auto nl = text.find('\n');
        const std::string_view line = text.substr(0, nl);
        // A last line without a newline is still taken; the emptied text ends the loop.
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        if (line.starts_with("FILENAME = "))
            ++out.filenames;
        else if (!line.empty())
            out.lines.emplace_back(line);
    }
    return out;
}

} // namespace after
