// merge_brief.cpp - merge_brief: merge with record lines that leave out the
// sequence count. Its record: merge::editions::brief (edition.h).
#include "edition.h"
#include "run/run.h"

int main(int argc, char **argv)
{
    return prog::run_program<merge::editions::brief>(argc, argv, ZAK_PROGRAM_NAME);
}
