// merge_hk.cpp - merge_hk: merge that routes nine APIDs only (no instrument
// packets). Its record: merge::editions::hk (edition.h).
#include "edition.h"
#include "run/run.h"

int main(int argc, char **argv)
{
    return prog::run_program<merge::editions::hk>(argc, argv, ZAK_PROGRAM_NAME);
}
