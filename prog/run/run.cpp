// run.cpp - the parts of the one run that do not depend on the program's
// filing.
#include "run/run.h"

#include <csignal>
#include <cstdio>
#include <string>

namespace prog {

RunLog open_run_log(RunLogKeeping keeping, const Request &req)
{
    const std::string summary = request_summary(req);
    std::fputs(summary.c_str(), stderr);
    switch (keeping) {
    case RunLogKeeping::appended_with_summary: {
        RunLog log = RunLog::open(req.start_tim, "a", req.earlier);
        log.printf("%s", summary.c_str());
        log.flush();
        return log;
    }
    case RunLogKeeping::recreated_without_summary:
        return RunLog::open(req.start_tim, "w", req.earlier);
    case RunLogKeeping::none:
        break;
    }
    return RunLog{};
}

int end_process(const Ending &end)
{
    if (end.signal != 0) {
        std::signal(end.signal, SIG_DFL);
        std::raise(end.signal);
    }
    return end.status;
}

} // namespace prog
