// report_json.cpp - the report as one JSON object, written as the files are
// checked (one object per file), so that its size never has to be held.
//
// "schema_version" names the layout; it grows when a field changes meaning
// or goes away (new fields may come without it). APIDs are four upper-case
// hex digits as in the other reports; record times are "YYYY-MM-DD
// hh:mm:ss.ffff" (as the catalogue shows them) or null where not known.
// Each problem has a "kind" and the fields of that kind besides its
// sentence. "verdict" and "run_end" are the account's; "losses" holds every
// loss, with the held packets around it.
#include <array>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "account.h"
#include "reports.h"

namespace passcheck {

namespace {

using nlohmann::json;

constexpr int SCHEMA_VERSION = 3;

// Masks to 16 bits before printing, so a wider value keeps only its low four digits: 0x1082A gives
// "082A". No "0x" prefix, unlike hex6.
std::string hex4(unsigned v)
{
    std::array<char, 8> b{};
    std::snprintf(b.data(), b.size(), "%04X", v & 0xFFFFu);
    return b.data();
}

// Addresses are cut to 24 bits and padded to six digits with a prefix, so 0x1A2B gives "0x001A2B".
std::string hex6(std::uint32_t v)
{
    std::array<char, 12> b{};
    std::snprintf(b.data(), b.size(), "0x%06X", v & 0xFFFFFFu);
    return b.data();
}

// The unknown time is tested first, so it reaches the reader as null and not as some text standing
// for it.
json time_json(RecTime t)
{
    return t == TIME_UNKNOWN ? json(nullptr) : json(time_text(t));
}

// Either end may be null by itself. "source" speaks for both ends together.
json span_json(const TimeSpan &t)
{
    // nlohmann turns a braced list into an object only if each element is a pair that starts with
    // a string. An element of another shape would turn the whole value into an array.
    return {{"before", time_json(t.before)}, {"after", time_json(t.after)},
            {"source", t.exact ? "packet-list" : "file-names"}};
}

// The fields common to the kinds come first, then those of the kind, then the time. Problem reuses
// its members between kinds: count is unread bytes for not_ccsds, a claimed length for dump_length
// and segments for the groups. The key names given here are what tells them apart.
json problem_json(const Problem &p)
{
    json j = {{"kind", std::string(problem_kind_name(p.kind))}, {"where", p.where}, {"what", p.what}};
    // A negative APID means the problem belongs to none. The key is then left out, and the cast to
    // unsigned sees no negative value.
    if (p.apid >= 0)
        j["apid"] = hex4(static_cast<unsigned>(p.apid));
    if (!p.file.empty())
        j["file"] = p.file;
    // There is no default case, so a compiler that warns about unhandled enumerators can point
    // here when a kind is added.
    switch (p.kind) {
    case ProblemKind::torn_tail: j["offset"] = p.offset; j["have"] = p.have; j["want"] = p.want; break;
    case ProblemKind::not_ccsds: j["offset"] = p.offset; j["bytes_not_read"] = p.count; break;
    case ProblemKind::foreign_packet:
    case ProblemKind::not_dump_data:
    case ProblemKind::not_served: j["index"] = p.index; break;
    // Both kinds of loss share one layout; only "kind" tells them apart.
    case ProblemKind::loss:
    case ProblemKind::dropped:
        j["first_count"] = p.first_count;
        j["last_count"] = p.last_count;
        j["packets"] = p.count;
        if (!p.context.empty())
            j["context"] = p.context;
        break;
    // Here the two counts are no range: first_count is the count stepped back from, last_count the
    // one stepped back to.
    case ProblemKind::backwards: j["index"] = p.index; j["from_count"] = p.first_count; j["to_count"] = p.last_count; break;
    case ProblemKind::dump_first_missing: j["index"] = p.index; j["address"] = hex6(p.address); break;
    // "address" is given beside the first and last address of the missing range, and "bytes" with
    // them.
    case ProblemKind::dump_bytes_missing:
        j["index"] = p.index;
        j["address"] = hex6(p.address);
        j["first_address"] = hex6(p.first_address);
        j["last_address"] = hex6(p.last_address);
        j["bytes"] = p.bytes;
        break;
    case ProblemKind::dump_last_missing: j["address"] = hex6(p.address); j["parts"] = p.count; j["bytes"] = p.bytes; break;
    // The claimed length travels in count and the held one in bytes.
    case ProblemKind::dump_length: j["index"] = p.index; j["claimed"] = p.count; j["held"] = p.bytes; break;
    case ProblemKind::group_first_missing: j["index"] = p.index; j["mid"] = hex4(p.mid); break;
    case ProblemKind::group_segments_missing: j["index"] = p.index; j["mid"] = hex4(p.mid); j["segments"] = p.count; break;
    case ProblemKind::group_last_missing: j["mid"] = hex4(p.mid); j["segments"] = p.count; break;
    case ProblemKind::cut: j["lost_after"] = p.count; j["reason"] = p.reason; break;
    case ProblemKind::run_error: j["reason"] = p.reason; break;
    case ProblemKind::list_malformed: j["lines"] = p.count; break;
    // These kinds say all they have in the common fields.
    case ProblemKind::unreadable:
    case ProblemKind::log_file_absent:
    case ProblemKind::file_not_logged: break;
    }
    // With both ends unknown the key is left out. With one known it is written, and the other end
    // is null.
    if (p.time.before != TIME_UNKNOWN || p.time.after != TIME_UNKNOWN)
        j["time"] = span_json(p.time);
    return j;
}

// These strings are part of the JSON layout, so a change to one is a change for its readers. The
// return after the switch serves only a value outside the four enumerators.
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
    return {{"address", hex6(d.address)},          {"bytes", d.bytes},
            {"parts", d.parts},              {"memory_id", d.memory},
            {"first", d.has_first},          {"last", d.has_last},
            {"missing_bytes", d.missing_bytes}, {"length_mismatches", d.bad_length},
            {"complete", d.complete()}};
}

json group_json(const GroupResult &g)
{
    return {{"apid", hex4(g.apid)},   {"mid", hex4(g.mid)},           {"segments", g.segments},
            {"first", g.has_first}, {"last", g.has_last}, {"missing_segments", g.missing},
            {"complete", g.complete()}};
}

// files_by_kind is indexed in the order of Kind: S-band, X-band, dump, other. finish() adds "lost"
// and "dropped" to this object afterwards.
json totals_json(const Summary &s)
{
    return {{"files", s.files},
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
}

// One APID's counts, with the kept-out marks of its timeline.
json apid_json(unsigned a, const ApidStats &x)
{
    // Made an array at once, because a default json value would be written as null, not [], when
    // there are no marks.
    json marks = json::array();
    for (const GapMark &g : x.marks)
        marks.push_back({{"kind", "kept-out"}, {"counts", g.missing}, {"time", span_json(g.time)}});
    // "expected" is worked out here: 95 packets held, 3 missing and 2 dropped give 100. The
    // explained_missing packets are not added to it. The order of the keys here does not matter,
    // as nlohmann's default object sorts them by name.
    return {{"apid", hex4(a)},
            {"first_time", time_json(x.first_time)},
            {"last_time", time_json(x.last_time)},
            {"dropped_gaps", x.dropped_gaps},
            {"dropped", x.dropped},
            {"kept_out_marks", marks},
            {"kind", std::string(kind_name(x.kind))},
            {"packets", x.packets},
            {"bytes", x.bytes},
            {"expected", x.packets + x.missing + x.dropped},
            {"first_count", x.first_count},
            {"last_count", x.last_count},
            {"gaps", x.gaps},
            {"missing", x.missing},
            {"explained_gaps", x.explained_gaps},
            {"explained_missing", x.explained_missing},
            {"repeats", x.repeats},
            {"backwards", x.backwards}};
}

// A mark kind other than dropped is written as "lost"; the text table calls the same entry
// "missing".
json loss_json(const LossEntry &l)
{
    json j = {{"apid", hex4(l.apid)},
              {"kind", l.kind == MarkKind::dropped ? "dropped" : "lost"},
              {"first_count", l.first_count},
              {"last_count", l.last_count},
              {"packets", l.count},
              {"time", span_json(l.time)}};
    if (!l.context.empty())
        j["context"] = l.context;
    return j;
}

// The fates of the served packets.
json list_json(const ListTotals &l)
{
    // filed uses the same index order as Kind, but has no entry for "other" here.
    return {{"path", l.path},
            {"served", l.served},
            {"deliveries", l.deliveries},
            {"filed", l.filed_total()},
            {"filed_by_kind", {{"S-band", l.filed[0]}, {"X-band", l.filed[1]}, {"dump", l.filed[2]}}},
            {"repeat_not_archived", l.repeats},
            {"apid_not_routed", l.not_routed},
            {"not_dump_data", l.not_dump_data},
            {"missing", l.missing},
            {"cut_off", l.cut_off},
            {"dropped_unsound", l.dropped},
            {"no_dump_file", l.no_dump_file},
            {"filed_not_served", l.not_served},
            {"received_through", l.received_through}};
}

// How the run ended, as the account has it.
json run_end_json(const Summary &s)
{
    const CutInfo &c = s.cut;
    const Account &a = s.account;
    // "cut_after" is null for either of two reasons: the run did not end before the pass, or it
    // did and the time is unknown.
    json r = {{"end", run_end_name(a.end)},
              {"detail", a.end_detail},
              {"cut", c.cut},
              {"reason", c.reason},
              {"time", span_json(c.time)},
              {"cut_after", a.ended_before_pass ? time_json(a.cut_after) : json(nullptr)},
              {"cut_missing", a.cut_missing}};
    // These counts rest on the packet list. Without one the keys are absent, so a reader can't
    // take a zero for a finding.
    if (s.list.given) {
        r["received_through"] = c.through;
        r["served"] = c.served;
        r["lost_after"] = c.lost_after;
    }
    r["left_open"] = c.left_open;
    return r;
}

json run_log_json(const LogResult &l)
{
    json j = {{"path", l.path},   {"normal_end", l.normal_end}, {"names", l.named},
              {"found", l.found}, {"not_named", l.unnamed},     {"errors", l.errors},
              {"interruption", l.interruption}};
    // A negative antenna means there is no request to show, so antenna, band and service appear
    // together or not at all.
    if (l.antenna >= 0) {
        j["antenna"] = l.antenna;
        j["band"] = zakcat::band_name(l.band);
        j["service"] = l.service;
    }
    return j;
}

// Writes one object in pieces: file() is called once for each file and adds to the "files" array,
// then a single finish() closes the array and writes the other keys. No file() may follow
// finish(), since the object is closed by then. The stream is only borrowed and is not closed
// here.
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
        // Only these two ends have an offset where sound reading stopped; for the others the key
        // is absent.
        if (f.end == End::torn || f.end == End::not_ccsds)
            j["end_offset"] = f.end_offset;
        if (f.end == End::torn)
            j["torn"] = {{"have", f.torn_have}, {"want", f.torn_want}};
        // A dump file has these keys even with no dumps, the list then being []. The totals come
        // from the file's counters and not from the length of the list.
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
        // The prefix depends on what is already out: the first file opens the object and array,
        // each later one puts a comma before itself. Nothing is written after an entry, so no
        // comma trails the last.
        std::fputs(first_ ? "{\"files\":[\n" : ",\n", out_);
        first_ = false;
        // Written compactly on one line. The replace handler puts U+FFFD for bytes that are not
        // valid UTF-8, which a path may hold; the default handler would throw and leave the array
        // half written.
        std::fputs(j.dump(-1, ' ', false, json::error_handler_t::replace).c_str(), out_);
    }

    void finish(const Summary &s) override
    {
        // With no files at all, file() never opened the array, so it is opened here and the output
        // starts {"files":[].
        std::fputs(first_ ? "{\"files\":[" : "\n", out_);
        json j;
        j["schema_version"] = SCHEMA_VERSION;
        j["verdict"] = verdict_name(s.account.verdict);
        j["verdict_text"] = verdict_text(s);
        j["complete"] = s.complete();
        j["unreadable_input"] = s.unreadable;
        j["totals"] = totals_json(s);
        j["apids"] = json::array();
        // Summary::shown also picks the rows of the text table, so both reports list the same
        // APIDs.
        for (unsigned a = 0; a < APIDS; ++a)
            if (Summary::shown(s.apids[a]))
                j["apids"].push_back(apid_json(a, s.apids[a]));
        // An input that was not given leaves its key out, which differs from one that was given
        // and counted zero.
        if (s.list.given)
            j["packet_list"] = list_json(s.list);
        if (s.log.given)
            j["run_log"] = run_log_json(s.log);
        j["pass"] = {{"first_time", time_json(s.first_time)},
                     {"last_time", time_json(s.last_time)},
                     {"time_source", s.times_exact ? "packet-list" : "file-names"}};
        j["run_end"] = run_end_json(s);
        // Must come after "totals" is assigned above, as that assignment would replace the object
        // and these two keys with it.
        j["totals"]["lost"] = s.account.lost;
        j["totals"]["dropped"] = s.account.dropped;
        j["losses"] = json::array();
        for (const LossEntry &l : s.losses)
            j["losses"].push_back(loss_json(l));
        // The count is taken from the summary and not from the length of the array below.
        j["problem_count"] = s.nproblems;
        j["problems"] = json::array();
        for (const Problem &p : s.problems)
            j["problems"].push_back(problem_json(p));
        j["notes"] = s.notes;
        j["note_marks"] = json::array();
        for (const NoteMark &n : s.note_marks)
            j["note_marks"].push_back({{"apid", hex4(n.apid)}, {"text", n.text}, {"time", time_json(n.at)}});
        // The rest of the object after the files array.
        std::string rest = j.dump(-1, ' ', false, json::error_handler_t::replace);
        // Joins the two objects: {"a":1} becomes ,"a":1} and follows the array's bracket, so its
        // last brace closes the outer object. This needs at least one key, which schema_version
        // ensures; an empty object would leave ",}".
        rest.front() = ',';
        std::fputs("]", out_);
        std::fputs(rest.c_str(), out_);
        std::fputc('\n', out_);
        std::fflush(out_);
    }

private:
    std::FILE *out_;
    // True until file() has written an entry; finish() reads it to learn whether the array is
    // open.
    bool first_ = true;
};

} // namespace

// The stream must stay open until finish() has run.
std::unique_ptr<Reporter> json_reporter(std::FILE *out)
{
    return std::make_unique<JsonReporter>(out);
}

} // namespace passcheck
