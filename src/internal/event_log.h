// event_log.h - composing the system-log line of a protocol event.
#pragma once

#include "ZAK_all.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include <syslog.h>

namespace zak::internal {

inline constexpr std::size_t LOG_LINE_LEN = 256;

struct LogLine {
    int priority = LOG_ERR;                 // facility | level
    std::array<char, LOG_LINE_LEN> text{};  // zero-terminated
};

// Which system-log facility an identity opens: "STR..." the first, "ROT..." the
// second, "ZAKN..." the second in the unsequenced role and the first otherwise.
enum class LogFacility { none, first, second };

inline LogFacility log_facility_for(const char *ident, std::uint32_t actflag)
{
    if (ident == nullptr)
        return LogFacility::none;
    if (std::strncmp(ident, "STR", 3) == 0)
        return LogFacility::first;
    if (std::strncmp(ident, "ROT", 3) == 0)
        return LogFacility::second;
    if (std::strncmp(ident, "ZAKN", 4) == 0)
        return actflag == ZAK_ROLE_UNSEQUENCED ? LogFacility::second : LogFacility::first;
    return LogFacility::none;
}

// "<msg> moto saki data_type year\n" at the priority of `level` ('E' error,
// 'I' information); any other level gives "syslog write err" at error.
// The line fits 256 characters: a long message is cut short, and the
// identifiers, data type and year after it are always kept.
inline LogLine compose_log_line(char level, const char *msg, const ZAK_COM &c, int year)
{
    LogLine out;
    const bool unsequenced = c.Actflag == ZAK_ROLE_UNSEQUENCED;
    const int facility = unsequenced ? LOG_LOCAL2 : LOG_LOCAL1;
    if (level != 'E' && level != 'I') {
        out.priority = facility | LOG_ERR;
        std::snprintf(out.text.data(), out.text.size(), "%s", "syslog write err");
        return out;
    }
    out.priority = facility | (level == 'E' ? LOG_ERR : LOG_INFO);

    std::array<char, 13> first{}, second{};
    const unsigned char *a = unsequenced ? c.Saki_id : c.Moto_id;
    const unsigned char *b = unsequenced ? c.Moto_id : c.Saki_id;
    for (std::size_t i = 0; i < 6; ++i) {
        std::snprintf(first.data() + 2 * i, 3, "%02x", a[i]);
        std::snprintf(second.data() + 2 * i, 3, "%02x", b[i]);
    }
    std::array<char, 64> tail{};
    const int tail_len = std::snprintf(tail.data(), tail.size(), "> %s %s %d %d\n", first.data(),
                                       second.data(), static_cast<int>(c.Data_type), year);
    const std::size_t room = out.text.size() - 2 - static_cast<std::size_t>(tail_len);
    const char *m = msg != nullptr ? msg : "";
    const std::size_t mlen = std::min(std::strlen(m), room);
    out.text[0] = '<';
    std::memcpy(out.text.data() + 1, m, mlen);
    std::memcpy(out.text.data() + 1 + mlen, tail.data(), static_cast<std::size_t>(tail_len) + 1);
    return out;
}

} // namespace zak::internal
