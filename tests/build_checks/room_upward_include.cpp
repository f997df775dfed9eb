// A file of the dialogue room that reaches up into the run room: the
// dialogue's own headers and those of the rooms below it are found, the run
// room's are not, so this does not compile.
#include "dialogue/dialogue.h"
#include "record/pass_time.h"
#include "run/run_outputs.h"

namespace prog {

void settle_through_the_run(RunOutputs &out)
{
    out.settle();
}

} // namespace prog
