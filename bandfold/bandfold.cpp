// bandfold.cpp - bandfold: fetches a telemetry pass like merge, lists every
// record in the pass listing table, and files the mission-data packets
// (APIDs 0x1CA, 0x1CB) into X-band files, one per mission-data group (split
// on mid and rid). No run log; the monitor link is made and closed but
// nothing is sent on it. Its record: bandfold::editions::first
// (band_editions.h).
#include "band_editions.h"
#include "run/run.h"

int main(int argc, char **argv)
{
    return prog::run_program<bandfold::editions::first>(argc, argv, ZAK_PROGRAM_NAME);
}
