// ZAK_put_log - one protocol event line in the system log.
#include "ZAK_all.h"
#include "internal/event_log.h"

#include <array>
#include <cstring>
#include <ctime>

#include <syslog.h>

namespace {

// The system log keeps a pointer to its identity, so it lives here, not in the
// caller's memory.
std::array<char, 64> log_ident{};

int current_year()
{
    const std::time_t t = std::time(nullptr);
    std::tm tmv{};
    if (localtime_r(&t, &tmv) == nullptr)
        return 0;
    return tmv.tm_year + 1900;
}

void open_once(const char *ident, int &flag, int facility)
{
    if (flag != 0)
        return;
    std::strncpy(log_ident.data(), ident, log_ident.size() - 1);
    openlog(log_ident.data(), LOG_PID, facility);
    ++flag;
}

} // namespace

// `ident` "ZAKN" (or "STR..."/"ROT..."), `level` 'E' or 'I'. The message is
// passed to the system log as data, never as a format.
void ZAK_put_log(const char *ident, char level, const char *msg)
{
    using namespace zak::internal;

    switch (log_facility_for(ident, com.Actflag)) {
    case LogFacility::first:
        open_once(ident, STR_Log_flg, LOG_LOCAL1);
        break;
    case LogFacility::second:
        open_once(ident, ROT_Log_flg, LOG_LOCAL2);
        break;
    case LogFacility::none:
        break;
    }
    const LogLine line = compose_log_line(level, msg, com, current_year());
    syslog(line.priority, "%s", line.text.data());
}
