// report.h - packets per APID of a capture or archive file.
#pragma once

#include <cstdio>
#include <string>

namespace sink {

// Walks the CCSDS primary headers of the file and prints "APID 05C4 123"
// lines (sorted by APID), "TOTAL n" and, when the file ends inside a
// packet, "INCOMPLETE n bytes". Returns 0, or 1 when the file cannot be read.
int report(const std::string &path, std::FILE *out);

} // namespace sink
