// dumpview - prints a memory-dump file in readable form.
//
//   dumpview FILE
//
// The decoder itself is in dumpview_lib. Exit status: 0 when the file was
// decoded to its end, 1 when it could not be opened, 2 when the run stopped
// inside the file (a packet that is not a dump packet, a bad length, a packet
// cut short, a read error), 3 when standard output could not be written. A
// script can thus tell a damaged file from a good one.

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <span>

#include "dumpview_lib.h"

int main(int argc, char **argv)
{
    // Exactly one argument names the file; with none or several the name is
    // empty, and the open fails.
    const std::span<char *> args(argv, static_cast<std::size_t>(argc));
    const char *fname = args.size() == 2 ? args[1] : "";

    int status = dumpview::run_file(fname);
    if (const int err = dumpview::finish_output(); err != 0) {
        std::fprintf(stderr, "Error writing output: %s\n", std::strerror(err));
        status = dumpview::exit_output_failed;
    }
    return status;
}
