// passfold.cpp - passfold: fetches a telemetry pass like merge, lists every
// record in the pass listing table, and files, logs and forwards only the
// status and housekeeping packets that pass the acceptance rules; memory
// dumps go to dump files. Mission data is listed, not filed. Its record:
// passfold::program (pass_program.h).
#include "pass_program.h"
#include "run/run.h"

int main(int argc, char **argv)
{
    return prog::run_program<passfold::program>(argc, argv, ZAK_PROGRAM_NAME);
}
