// merge_seg.cpp - merge_seg: merge that starts mission-data files by the
// segment start flags only. Its record: merge::editions::seg (edition.h).
#include "edition.h"
#include "run/run.h"

int main(int argc, char **argv)
{
    return prog::run_program<merge::editions::seg>(argc, argv, ZAK_PROGRAM_NAME);
}
