// bandfold_mid.cpp - bandfold_mid: bandfold with mission-data groups split on
// mid only. Its record: bandfold::editions::mid (band_editions.h).
#include "band_editions.h"
#include "run/run.h"

int main(int argc, char **argv)
{
    return prog::run_program<bandfold::editions::mid>(argc, argv, ZAK_PROGRAM_NAME);
}
