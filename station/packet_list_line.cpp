/*
 * Reads the line from left to right with two lambdas that share the cursor s, so the order of
 * calls in the long condition is the order of the fields. Fields with narrower targets wait in
 * 64-bit locals until their ranges are checked. After a false return, l may already be partly
 * overwritten.
 */
#include "packet_list_line.h"

#include <cstdlib>

namespace station {

bool parse_packet_list_line(const char *s, PacketListLine &l)
{
    char *end = nullptr;
    auto num = [&](int base, std::uint64_t &out) {
        while (*s == ' ' || *s == '\t')
            ++s;
        // strtoull would accept a sign or skip a line break; this refuses both first. In base 16
        // letters pass, and the end pointer decides.
        if (*s < '0' || (*s > '9' && base == 10) || *s == '\0')
            return false;
        out = std::strtoull(s, &end, base);
        if (end == s)
            return false;
        s = end;
        return true;
    };
    auto word = [&](std::string_view &out) {
        while (*s == ' ' || *s == '\t')
            ++s;
        if (*s == '\0' || *s == '\n')
            return false;
        const char *from = s;
        while (*s != '\0' && *s != ' ' && *s != '\t' && *s != '\n' && *s != '\r')
            ++s;
        out = std::string_view(from, static_cast<std::size_t>(s - from));
        return true;
    };
    std::uint64_t apid = 0, flags = 0, count = 0, fnv = 0;
    std::string_view mark;
    if (!num(10, l.delivery) || !num(16, apid) || !num(10, flags) || !num(10, count) || !num(10, l.length) ||
        !word(l.date) || !word(l.clock) || !num(16, fnv))
        return false;
    // The mark is optional, so its absence is recorded, not a failure.
    l.marked = word(mark);
    if (apid > 0x7FF || flags > 3 || count > 0x3FFF || fnv > 0xFFFFFFFFu)
        return false;
    l.apid = static_cast<unsigned>(apid);
    l.flags = static_cast<unsigned>(flags);
    l.count = static_cast<unsigned>(count);
    l.fnv = static_cast<std::uint32_t>(fnv);
    return true;
}

} // namespace station
