// passfold_fixture.h - reading the pass listing of passfold and bandfold runs
// (both programs print the same leading columns): the rows of standard
// output split into their parts.
#pragma once

#include <string>
#include <vector>

#include "whole_run.h"

namespace lt {

inline const std::string table_header =
    "Fetch  Data                     GRT? VCID Band Brt     passno  ant                   GRT"
    "         Time     Time APID   Cnt Type   Seq Flg\n";

// One row: "FFFFF nn/16 " (lead), the VCID column ("  01 " or "<05>"), the
// record key ("05C4"), and the program's tail after the key column.
struct Row {
    std::string line, lead, vcid, key, tail;
};

inline bool is_row(const std::string &l)
{
    return l.size() > 42 && l.compare(8, 4, "/16 ") == 0 && l[5] == ' ' &&
           l.find_first_not_of("0123456789") == 5;
}

// Columns after the VCID column have fixed widths as long as the band code
// has two digits, as in every test record: the key starts 69 characters
// after the VCID column ends.
inline Row row_of(const std::string &l)
{
    Row r;
    r.line = l;
    r.lead = l.substr(0, 12);
    const std::size_t w = l[37] == '<' ? 4 : 5;
    r.vcid = l.substr(37, w);
    r.key = l.substr(37 + w + 69, 4);
    r.tail = l.substr(37 + w + 69 + 5);
    return r;
}

inline std::vector<Row> rows(const std::string &out)
{
    std::vector<Row> v;
    for (const auto &l : zt::split_lines(out))
        if (is_row(l))
            v.push_back(row_of(l));
    return v;
}

inline std::vector<std::string> tails(const std::vector<Row> &rs)
{
    std::vector<std::string> v;
    for (const auto &r : rs)
        v.push_back(r.tail);
    return v;
}

inline std::size_t count_of(const std::string &text, const std::string &what)
{
    std::size_t n = 0;
    for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + what.size()))
        ++n;
    return n;
}

} // namespace lt
