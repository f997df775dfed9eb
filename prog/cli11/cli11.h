// cli11.h - CLI11, the reader of the command lines and request files of the
// programs and the station's tools, included here once for all of them.
#pragma once

// CLI11's own string handling, once inlined at -O2, trips GCC 12's
// -Wnull-dereference inside std::string (a false positive in the library
// headers): the warning is off while its header is read.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"
#include <CLI/CLI.hpp>
#pragma GCC diagnostic pop
