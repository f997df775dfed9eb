// run_outputs.cpp - the settle before each wait.
#include "run/run_outputs.h"

#include <cstdio>

namespace prog {

void RunOutputs::settle()
{
    monitor.deliver();
    // No archive set exists yet when the request dialogue settles, before the telemetry open.
    if (archives_)
        archives_->settle();
    progress.tick();
    streams.settle_output();
    log.settle();
    streams.settle_error();
}

void RunOutputs::write_out()
{
    if (archives_)
        archives_->flush();
    // After the archives, whose write errors may go into this log.
    log.flush();
    std::fflush(stdout);
}

} // namespace prog
