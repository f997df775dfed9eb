// merge_old.cpp - merge_old: merge on the older library generation (its own
// open codes, ./SOCKFILE when TLMPATH is unset, no system-log lines). Its
// record is merge's, merge::editions::principal (edition.h); the build links
// the older generation.
#include "edition.h"
#include "run.h"

int main(int argc, char **argv)
{
    return prog::run_program<merge::editions::old>(argc, argv, ZAK_PROGRAM_NAME);
}
