// merge_old.cpp - merge_old: merge on the older library generation (its own
// open codes, ./SOCKFILE when TLMPATH is unset, no system-log lines). Its
// record, merge::editions::old (edition.h), has merge's routing and names
// the older generation, which the build links.
#include "edition.h"
#include "run/run.h"

int main(int argc, char **argv)
{
    return prog::run_program<merge::editions::old>(argc, argv, ZAK_PROGRAM_NAME);
}
