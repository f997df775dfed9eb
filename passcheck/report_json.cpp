// report_json.cpp - the report as one JSON object, written as the files are
// checked (one object per file), so that its size never has to be held.
#include <nlohmann/json.hpp>

#include "reports.h"

namespace passcheck {

namespace {

using nlohmann::json;

const char *end_name(End e)
{
    switch (e) {
    case End::whole: return "whole";
    case End::torn: return "torn";
    case End::not_ccsds: return "not-ccsds";
    case End::unreadable: return "unreadable";
    }
    return "whole";
}

json dump_json(const DumpResult &d)
{
    return {{"address", d.address},          {"bytes", d.bytes},
            {"parts", d.parts},              {"memory_id", d.memory},
            {"first", d.has_first},          {"last", d.has_last},
            {"missing_bytes", d.missing_bytes}, {"length_mismatches", d.bad_length},
            {"complete", d.complete()}};
}

json group_json(const GroupResult &g)
{
    return {{"apid", g.apid},   {"mid", g.mid},           {"segments", g.segments},
            {"first", g.has_first}, {"last", g.has_last}, {"missing_segments", g.missing},
            {"complete", g.complete()}};
}

class JsonReporter : public Reporter {
public:
    explicit JsonReporter(std::FILE *out) : out_(out) {}

    void file(const FileResult &f) override
    {
        json j = {{"path", f.path},
                  {"kind", std::string(kind_name(f.kind))},
                  {"bytes", f.size},
                  {"packets", f.packets},
                  {"end", end_name(f.end)},
                  {"problems", f.problems},
                  {"status", file_status(f)}};
        if (f.end == End::torn || f.end == End::not_ccsds)
            j["end_offset"] = f.end_offset;
        if (f.end == End::torn)
            j["torn"] = {{"have", f.torn_have}, {"want", f.torn_want}};
        if (f.kind == Kind::dump) {
            j["dumps"] = json::array();
            for (const DumpResult &d : f.dumps)
                j["dumps"].push_back(dump_json(d));
            j["dumps_total"] = f.ndumps;
            j["dumps_complete"] = f.dumps_complete;
            j["not_dump_data"] = f.not_dump_data;
        }
        if (f.kind == Kind::xband) {
            j["groups"] = json::array();
            for (const GroupResult &g : f.groups)
                j["groups"].push_back(group_json(g));
            j["groups_total"] = f.ngroups;
            j["groups_complete"] = f.groups_complete;
        }
        if (f.foreign > 0)
            j["foreign_packets"] = f.foreign;
        std::fputs(first_ ? "{\"files\":[\n" : ",\n", out_);
        first_ = false;
        std::fputs(j.dump().c_str(), out_);
    }

    void finish(const Summary &s) override
    {
        std::fputs(first_ ? "{\"files\":[" : "\n", out_);
        json j;
        j["complete"] = s.complete();
        j["unreadable_input"] = s.unreadable;
        j["totals"] = {{"files", s.files},
                       {"packets", s.packets},
                       {"bytes", s.bytes},
                       {"files_by_kind",
                        {{"S-band", s.files_by_kind[0]},
                         {"X-band", s.files_by_kind[1]},
                         {"dump", s.files_by_kind[2]},
                         {"other", s.files_by_kind[3]}}},
                       {"dumps", s.dumps},
                       {"dumps_complete", s.dumps_complete},
                       {"groups", s.groups},
                       {"groups_complete", s.groups_complete}};
        j["apids"] = json::array();
        for (unsigned a = 0; a < APIDS; ++a) {
            const ApidStats &x = s.apids[a];
            if (!x.seen)
                continue;
            j["apids"].push_back({{"apid", a},
                                  {"kind", std::string(kind_name(x.kind))},
                                  {"packets", x.packets},
                                  {"bytes", x.bytes},
                                  {"first_count", x.first_count},
                                  {"last_count", x.last_count},
                                  {"gaps", x.gaps},
                                  {"missing", x.missing},
                                  {"explained_gaps", x.explained_gaps},
                                  {"explained_missing", x.explained_missing},
                                  {"repeats", x.repeats},
                                  {"backwards", x.backwards}});
        }
        if (s.list.given) {
            const ListTotals &l = s.list;
            j["packet_list"] = {{"path", l.path},
                                {"served", l.served},
                                {"deliveries", l.deliveries},
                                {"filed", l.filed_total()},
                                {"filed_by_kind", {{"S-band", l.filed[0]}, {"X-band", l.filed[1]}, {"dump", l.filed[2]}}},
                                {"repeat_not_archived", l.repeats},
                                {"apid_not_routed", l.not_routed},
                                {"not_dump_data", l.not_dump_data},
                                {"missing", l.missing},
                                {"filed_not_served", l.not_served},
                                {"received_through", l.received_through}};
        }
        if (s.log.given)
            j["run_log"] = {{"path", s.log.path},     {"normal_end", s.log.normal_end}, {"names", s.log.named},
                            {"found", s.log.found},   {"not_named", s.log.unnamed},     {"errors", s.log.errors}};
        j["problem_count"] = s.nproblems;
        j["problems"] = json::array();
        for (const Problem &p : s.problems)
            j["problems"].push_back({{"where", p.where}, {"what", p.what}});
        j["notes"] = s.notes;
        // The rest of the object after the files array.
        std::string rest = j.dump();
        rest.front() = ',';
        std::fputs("]", out_);
        std::fputs(rest.c_str(), out_);
        std::fputc('\n', out_);
        std::fflush(out_);
    }

private:
    std::FILE *out_;
    bool first_ = true;
};

} // namespace

std::unique_ptr<Reporter> json_reporter(std::FILE *out)
{
    return std::make_unique<JsonReporter>(out);
}

} // namespace passcheck
