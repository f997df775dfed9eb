// merge.cpp - merge: fetches a telemetry pass from the tovane server, files
// status and housekeeping packets (S-band files), mission data (X-band files)
// and memory dumps (dump files), forwards the status packets to the status
// monitor and keeps a run log. Its record: merge::editions::principal
// (edition.h).
#include "edition.h"
#include "run/run.h"

int main(int argc, char **argv)
{
    return prog::run_program<merge::editions::principal>(argc, argv, ZAK_PROGRAM_NAME);
}
