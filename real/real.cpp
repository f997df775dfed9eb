// real.cpp - real, the lean variant of merge on the older library
// generation: fetches a telemetry pass from the tovane server, files status
// and housekeeping packets in one S-band file, mission data in X-band files
// and memory dumps in dump files, all named with the operator's month and
// day, forwards status, housekeeping and dump packets to the status monitor
// and keeps a run log. Its record: real::program (settings.h).
#include "run/run.h"
#include "settings.h"

int main(int argc, char **argv)
{
    return prog::run_program<real::program>(argc, argv, ZAK_PROGRAM_NAME);
}
