// merge's record (current generation) in a program the build says links the
// older generation: its main must not compile.
#include "edition.h"
#include "run/run.h"

int main(int argc, char **argv)
{
    return prog::run_program<merge::editions::principal>(argc, argv, ZAK_PROGRAM_NAME);
}
