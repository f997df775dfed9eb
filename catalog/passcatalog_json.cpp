// passcatalog_json.cpp - passcatalog --json: one JSON document on standard
// output (the plan of refills reads it), in the words of the text: band
// names, calendar times, APIDs as four hexadecimal digits, each loss with its
// kind and the held packets around it, a share never 1 unless whole.
#include <nlohmann/json.hpp>

#include "passcatalog.h"

namespace passcatalog {

namespace {

using nlohmann::json;

json time_json(const std::optional<zakcat::Ticks> &t)
{
    return t ? json(zakcat::format_time(*t)) : json(nullptr);
}

json pass_json(const zakcat::PassSummary &p)
{
    json j = {{"day", zakcat::format_day(p.day)},
              {"antenna", p.antenna},
              {"band", zakcat::band_name(p.band)},
              {"start", zakcat::format_time(p.start)},
              {"program", p.program},
              {"first_record", time_json(p.first_record)},
              {"last_record", time_json(p.last_record)},
              {"run_end", p.run_end},
              {"run_end_detail", p.run_end_detail},
              {"verdict", p.verdict},
              {"packets", p.packets},
              {"missing", p.missing},
              {"dropped", p.dropped},
              {"problems", p.problems}};
    if (ended_early(p)) {
        // Before the catalogue kept the cut's time, the last record was it.
        j["cut_after"] = time_json(p.cut_after ? p.cut_after : p.last_record);
        j["cut_missing"] = p.cut_missing;
    }
    return j;
}

json loss_json(const zakcat::Loss &l)
{
    return {{"apid", hex4(l.apid)},       {"kind", l.kind},
            {"first_count", l.first_seq}, {"last_count", l.last_seq},
            {"packets", l.count},         {"before", time_json(l.before)},
            {"after", time_json(l.after)}, {"bounds", l.bounds}};
}

json coverage_json(const View &v)
{
    json out = json::array();
    for (const auto &c : v.coverage) {
        const bool whole = c.held >= c.expected && v.days.at({c.day, c.antenna}).whole();
        out.push_back({{"day", zakcat::format_day(c.day)},
                       {"antenna", c.antenna},
                       {"apid", hex4(c.apid)},
                       {"held", c.held},
                       {"expected", c.expected},
                       {"share", share_value(c.held, c.expected, whole)}});
    }
    return out;
}

json days_json(const View &v)
{
    json out = json::array();
    for (const auto &[key, d] : v.days)
        out.push_back({{"day", zakcat::format_day(key.first)},
                       {"antenna", key.second},
                       {"held", d.held},
                       {"expected", d.expected},
                       {"passes", d.passes},
                       {"incomplete", d.incomplete}});
    return out;
}

json incomplete_json(const View &v)
{
    json out = json::array();
    for (const auto &ip : v.incomplete) {
        json p = pass_json(ip.pass);
        p["losses"] = json::array();
        for (const auto &l : ip.losses)
            p["losses"].push_back(loss_json(l));
        out.push_back(p);
    }
    return out;
}

} // namespace

void print_json(const View &v, const std::string &where, int version, const Parts &parts)
{
    json j;
    j["schema_version"] = version;
    j["catalog"] = where;
    if (parts.passes) {
        j["passes"] = json::array();
        for (const auto &p : v.passes)
            j["passes"].push_back(pass_json(p));
    }
    if (parts.coverage)
        j["coverage"] = coverage_json(v);
    if (parts.days)
        j["days"] = days_json(v);
    if (parts.incomplete)
        j["incomplete"] = incomplete_json(v);
    // Text from outside that is not UTF-8 (a run-log line) is written with
    // U+FFFD in place of its bad bytes rather than refused.
    std::puts(j.dump(1, ' ', false, json::error_handler_t::replace).c_str());
}

} // namespace passcatalog
