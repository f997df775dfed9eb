// passcheck's one account of a pass, read by every report and by the
// catalogue's record: small passes built here (archive files, a packet list,
// a run log), checked in-process, then the text, JSON and HTML reports and
// the record passcheck makes for the catalogue (CatalogRecorder::record())
// compared. A table of run ends (verdict, run end, exit status) and a table
// of loss kinds (the same counts and times everywhere).
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include "account.h"
#include "catalog_record.h"
#include "chain.h"
#include "check.h"
#include "html_page.h"
#include "process.h"
#include "records.h"
#include "reports.h"

namespace {

using nlohmann::json;
using zt::Bytes;

Bytes sts(unsigned count, unsigned apid = 0x5C4)
{
    return zt::packet({.apid = apid, .flags = 3, .count = count, .length = 128});
}

// A packet served at second `second` of 12:00 on 2 September 2006 (day 245),
// with a fault mark when it is unsound.
std::string listed(const Bytes &p, unsigned second, const char *mark = "")
{
    char line[160];
    std::snprintf(line, sizeof line, "1 %04X %u %u %zu 2006/245 12:%02u:%02u.0000 %08x%s%s\n",
                  (p[0] & 7u) << 8 | p[1], p[2] >> 6u, (p[2] & 0x3Fu) << 8 | p[3], p.size(), second / 60,
                  second % 60, zt::fnv1a32(p), *mark ? " " : "", mark);
    return line;
}

std::string at(unsigned second)
{
    char t[40];
    std::snprintf(t, sizeof t, "2006-09-02 12:%02u:%02u.0000", second / 60, second % 60);
    return t;
}

// The run logs' ends.
const std::string OPEN = "ZAK_tlm_open: sat 33, mode 2, type 2, ant 1, band 64, cpntype 1, vc [0,0], pc [0,0,0,0]\n"
                         "First packet 2006/0245 12:00:00:00:00]\n";
const std::string CLOSE = "Last packet 2006/0245-12:00:09:00:00\n";
const std::string SIGNAL = CLOSE + "Run interrupted by SIGTERM\n";
const std::string RECV = "ZAK_tlm_recv() Error [-2, connection closed]\n";
const std::string WRITE = "Archive write error: 20060902_1200000000: No space left on device\n";
// An attempt whose telemetry open failed, before the run's own: its summary
// and failed open (older runs wrote the failed open without its newline, the
// next summary glued to it).
const std::string FAILED_OPEN = OPEN.substr(0, OPEN.find('\n') + 1) +
                                "ZAK_tlm_open() Error [-10010, ZAKN environment definition file]\n";
const std::string FAILED_OPEN_GLUED = FAILED_OPEN.substr(0, FAILED_OPEN.size() - 1) + "\t";

// One small pass: its files, its packet list and run log when given.
struct Pass {
    zt::TempDir dir;
    passcheck::Settings settings;
    void file(const std::string &name, const std::vector<Bytes> &packets)
    {
        zt::write_file(dir.file(name), wr_text(packets));
        settings.inputs.push_back(dir.file(name));
    }
    void list(const std::string &text)
    {
        zt::write_file(dir.file("list"), text);
        settings.packet_list = dir.file("list");
    }
    void log(const std::string &text)
    {
        zt::write_file(dir.file("20060902_1200.log"), text);
        settings.log = dir.file("20060902_1200.log");
    }
    static std::string wr_text(const std::vector<Bytes> &packets)
    {
        std::string s;
        for (const Bytes &p : packets)
            s.append(p.begin(), p.end());
        return s;
    }
};

// What passcheck makes of a pass: its three reports and its record.
struct Checked {
    std::unique_ptr<passcheck::Summary> sum = std::make_unique<passcheck::Summary>();
    std::string text, html;
    json j;
    zakcat::PassRecord record;
};

std::string drain(std::FILE *f, char *&buf)
{
    std::fclose(f);
    std::string s(buf);
    std::free(buf);
    return s;
}

Checked check(Pass &p)
{
    Checked c;
    p.settings.digest = true;
    char *tb = nullptr, *jb = nullptr, *hb = nullptr;
    std::size_t tn = 0, jn = 0, hn = 0;
    std::FILE *tf = open_memstream(&tb, &tn), *jf = open_memstream(&jb, &jn), *hf = open_memstream(&hb, &hn);
    auto text = passcheck::text_reporter(tf, false);
    auto js = passcheck::json_reporter(jf);
    auto html = passcheck::html_reporter(hf);
    passcheck::CatalogRecorder recorder(p.settings);
    std::vector<passcheck::Reporter *> reporters{text.get(), js.get(), html.get(), &recorder};
    testing::internal::CaptureStderr();
    passcheck::run_check(p.settings, reporters, *c.sum);
    testing::internal::GetCapturedStderr();
    c.text = drain(tf, tb);
    c.j = json::parse(drain(jf, jb));
    c.html = drain(hf, hb);
    c.record = recorder.record();
    return c;
}

std::string result_line(const std::string &text)
{
    const auto at = text.find("\nResult: ");
    return at == std::string::npos ? std::string() : text.substr(at + 9, text.find('\n', at + 1) - at - 9);
}

// ---------------------------------------------------------------- run ends

struct EndCase {
    const char *name;
    std::string log;            // "": no run log
    std::vector<unsigned> filed;
    std::vector<unsigned> unsound; // served with a fault mark
    const char *run_end;
    const char *verdict;
    const char *result;          // the text's verdict line, after "Result: "
};

std::vector<EndCase> end_cases()
{
    const std::vector<unsigned> all{1, 2, 3, 4, 5, 6};
    return {
        {"server_close", OPEN + CLOSE, all, {}, zakcat::RUN_SERVER_CLOSE, zakcat::COMPLETE, "COMPLETE"},
        {"retry_after_failed_opens", FAILED_OPEN + FAILED_OPEN + OPEN + CLOSE, all, {}, zakcat::RUN_SERVER_CLOSE,
         zakcat::COMPLETE, "COMPLETE"},
        {"retry_after_a_glued_failed_open", FAILED_OPEN_GLUED + OPEN + CLOSE, all, {}, zakcat::RUN_SERVER_CLOSE,
         zakcat::COMPLETE, "COMPLETE"},
        {"no_log", "", all, {}, zakcat::RUN_UNKNOWN, zakcat::UNCHECKED,
         "COMPLETE as far as the archives show; the run's end not checked: give --log"},
        {"interrupted", OPEN + SIGNAL, all, {}, zakcat::RUN_INTERRUPTED, zakcat::INCOMPLETE,
         "INCOMPLETE: the run was interrupted (Run interrupted by SIGTERM); 1 problem(s), one per line on "
         "standard error"},
        {"cut_by_the_server", OPEN + RECV, {1, 2, 3, 4}, {}, zakcat::RUN_CUT, zakcat::INCOMPLETE,
         "INCOMPLETE: the run was cut short (ZAK_tlm_recv() Error [-2, connection closed]); 1 problem(s), one per "
         "line on standard error"},
        {"cut_seen_in_the_list", "", {1, 2, 3, 4}, {}, zakcat::RUN_CUT, zakcat::INCOMPLETE,
         "INCOMPLETE: the run was cut short (the packet list shows packets served after the last that reached the "
         "archives); 1 problem(s), one per line on standard error"},
        {"failed", OPEN + WRITE + CLOSE, all, {}, zakcat::RUN_FAILED, zakcat::INCOMPLETE,
         "INCOMPLETE: the run failed (Archive write error: 20060902_1200000000: No space left on device); 1 "
         "problem(s), one per line on standard error"},
        {"unsound_last_packet_no_log", "", {1, 2, 3, 4, 5}, {6}, zakcat::RUN_UNKNOWN, zakcat::INCOMPLETE,
         "INCOMPLETE: 1 problem(s), one per line on standard error; the run's end not checked: give --log"},
        {"unsound_last_packet_with_log", OPEN + CLOSE, {1, 2, 3, 4, 5}, {6}, zakcat::RUN_SERVER_CLOSE,
         zakcat::INCOMPLETE, "INCOMPLETE: 1 problem(s), one per line on standard error"},
    };
}

class PassEnd : public testing::TestWithParam<EndCase> {};

TEST_P(PassEnd, VerdictAndRunEndAreTheSameInEveryReportAndTheRecord)
{
    const EndCase &c = GetParam();
    Pass p;
    std::string list;
    std::vector<Bytes> filed;
    for (unsigned n = 1; n <= 6; ++n) {
        const bool unsound = std::find(c.unsound.begin(), c.unsound.end(), n) != c.unsound.end();
        list += listed(sts(n), n, unsound ? "length" : "");
    }
    for (const unsigned n : c.filed)
        filed.push_back(sts(n));
    p.file("20060902_1200000000", filed);
    p.list(list);
    if (!c.log.empty())
        p.log(c.log);
    const Checked r = check(p);

    EXPECT_EQ(result_line(r.text), c.result) << r.text;
    EXPECT_EQ(r.j["verdict"], c.verdict);
    EXPECT_EQ(r.j["verdict_text"], c.result);
    EXPECT_EQ(r.j["run_end"]["end"], c.run_end);
    EXPECT_EQ(r.j["complete"], std::string(c.verdict) == zakcat::COMPLETE);
    EXPECT_EQ(r.record.verdict, c.verdict);
    EXPECT_EQ(r.record.run_end, c.run_end);
    EXPECT_NE(r.html.find("data-verdict=\"" + std::string(c.verdict) + "\""), std::string::npos);
    // The page shows the same words as text (an apostrophe as &#39;).
    EXPECT_NE(r.html.find(station::html_escape(c.result)), std::string::npos) << r.html.substr(0, 4000);

    // A run that ended before the pass: the cut after the last packet held,
    // the served packets after it that were never filed.
    const bool cut = c.run_end == std::string(zakcat::RUN_CUT) || c.run_end == std::string(zakcat::RUN_INTERRUPTED);
    EXPECT_EQ(r.record.cut_after.has_value(), cut);
    if (cut) {
        const unsigned last = c.filed.back();
        EXPECT_EQ(zakcat::format_time(*r.record.cut_after), at(last));
        EXPECT_EQ(r.j["run_end"]["cut_after"], at(last));
        EXPECT_EQ(r.record.cut_missing, 6 - last);
        EXPECT_NE(r.text.find("Run cut: the run ended before the pass did after the record time " + at(last)),
                  std::string::npos)
            << r.text;
    }
    // An unsound last packet is dropped as unsound, whatever the log says.
    if (!c.unsound.empty()) {
        EXPECT_EQ(r.record.dropped, 1u);
        EXPECT_EQ(r.record.missing, 1u);
        ASSERT_EQ(r.record.losses.size(), 1u);
        EXPECT_EQ(r.record.losses[0].kind, zakcat::LOSS_DROPPED);
        EXPECT_EQ(r.j["packet_list"]["dropped_unsound"], 1);
        EXPECT_EQ(r.j["packet_list"]["cut_off"], 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Ends, PassEnd, testing::ValuesIn(end_cases()),
                         [](const testing::TestParamInfo<EndCase> &i) { return std::string(i.param.name); });

// ---------------------------------------------------------------- another run's files

// A second run of the pass filed beside the first one's files, under
// <name>.<pid>, and its log says so. With either run's log passcheck reads
// that run's files only: the other's are set aside, listed in a note each,
// and no problem.
TEST(AnotherRun, ItsFilesBesideThisRunsAreSetAside)
{
    const std::vector<Bytes> whole{sts(1), sts(2), sts(3), sts(4), sts(5), sts(6)};
    const std::vector<Bytes> cut{sts(1), sts(2), sts(3)};
    const std::string kept = "Archive file of an earlier run kept: /a/sband/20060902_1200000000; filing into "
                             "/a/sband/20060902_1200000000.4242\n";
    struct Case {
        const char *name;
        std::string log;
        const char *set_aside;  // the file read is the other
        std::size_t packets;
        const char *verdict;
    };
    const Case cases[] = {
        {"FirstRunsLog", OPEN + CLOSE, "20060902_1200000000.4242", whole.size(), zakcat::COMPLETE},
        {"SecondRunsLog", OPEN + kept + RECV, "20060902_1200000000", cut.size(), zakcat::INCOMPLETE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Pass p;
        const std::string sband = p.dir.file("sband") + "/";
        std::filesystem::create_directory(sband);
        zt::write_file(sband + "20060902_1200000000", Pass::wr_text(whole));
        zt::write_file(sband + "20060902_1200000000.4242", Pass::wr_text(cut));
        p.settings.inputs.push_back(sband);
        p.log(c.log);
        const Checked r = check(p);
        EXPECT_EQ(r.j["verdict"], c.verdict) << r.text;
        EXPECT_EQ(r.record.packets, c.packets);
        EXPECT_EQ(r.j["run_log"]["not_named"], 0) << r.text;
        const std::string aside = sband + c.set_aside;
        EXPECT_EQ(r.j["notes"], json::array({aside + ": another run's file, set aside (not read)"})) << r.text;
        for (const auto &f : r.record.files)
            EXPECT_NE(f.path, aside);
    }
}

// ---------------------------------------------------------------- losses

// One expected loss: APID, counts, kind, the held packets' times around it
// ("" where none).
struct WantLoss {
    unsigned apid, first, last;
    const char *kind;
    std::string before, after;
};

struct LossCase {
    const char *name;
    std::function<void(Pass &)> build;
    std::function<std::vector<WantLoss>()> want;
    bool bounds;                  // times from the file names
};

// Status packets 1-8 served one a second; the files hold `filed`; marked
// ones are unsound.
void status_pass(Pass &p, const std::vector<unsigned> &filed, const std::vector<unsigned> &unsound = {})
{
    std::string list;
    std::vector<Bytes> held;
    for (unsigned n = 1; n <= 8; ++n) {
        const bool bad = std::find(unsound.begin(), unsound.end(), n) != unsound.end();
        list += listed(sts(n), n, bad ? "length" : "");
    }
    for (const unsigned n : filed)
        held.push_back(sts(n));
    p.file("20060902_1200000000", held);
    p.list(list);
    p.log(OPEN + CLOSE);
}

std::vector<LossCase> loss_cases()
{
    return {
        {"gap", [](Pass &p) { status_pass(p, {1, 2, 5, 6, 7, 8}); },
         [] { return std::vector<WantLoss>{{0x5C4, 3, 4, zakcat::LOSS_LOST, at(2), at(5)}}; }, false},
        {"dropped", [](Pass &p) { status_pass(p, {1, 2, 4, 5, 6, 7, 8}, {3}); },
         [] { return std::vector<WantLoss>{{0x5C4, 3, 3, zakcat::LOSS_DROPPED, at(2), at(4)}}; }, false},
        // A lost run and a dropped one side by side: each between the held
        // packets around it, not around the other.
        {"lost_then_dropped", [](Pass &p) { status_pass(p, {1, 2, 5, 6, 7, 8}, {4}); },
         [] {
             return std::vector<WantLoss>{{0x5C4, 4, 4, zakcat::LOSS_DROPPED, at(2), at(5)},
                                          {0x5C4, 3, 3, zakcat::LOSS_LOST, at(2), at(5)}};
         },
         false},
        // The last loss of the pass: after its APID's last packet held.
        {"last_loss_of_the_pass", [](Pass &p) { status_pass(p, {1, 2, 3, 4, 5, 6}); },
         [] { return std::vector<WantLoss>{{0x5C4, 7, 8, zakcat::LOSS_LOST, at(6), ""}}; }, false},
        // Without the packet list: the start times of the files holding the
        // held packets around the gap.
        {"gap_by_file_names",
         [](Pass &p) {
             p.file("20060902_1200000000", {sts(1), sts(2)});
             p.file("20060902_1200050000", {sts(5), sts(6)});
         },
         [] { return std::vector<WantLoss>{{0x5C4, 3, 4, zakcat::LOSS_LOST, at(0), at(5)}}; }, true},
        // Far more gaps than a timeline draws, in one APID: every one kept.
        {"many_gaps_in_one_apid",
         [](Pass &p) {
             std::string list;
             std::vector<Bytes> held;
             for (unsigned n = 0; n <= 2 * 700; ++n) {
                 list += listed(sts(n), n);
                 if (n % 2 == 0)
                     held.push_back(sts(n));
             }
             p.file("20060902_1200000000", held);
             p.list(list);
             p.log(OPEN + CLOSE);
         },
         [] {
             std::vector<WantLoss> w;
             for (unsigned n = 1; n < 2 * 700; n += 2)
                 w.push_back({0x5C4, n, n, zakcat::LOSS_LOST, at(n - 1), at(n + 1)});
             return w;
         },
         false},
    };
}

class PassLosses : public testing::TestWithParam<LossCase> {};

TEST_P(PassLosses, EveryLossWithTheSameCountsAndTimesEverywhere)
{
    const LossCase &c = GetParam();
    Pass p;
    c.build(p);
    const Checked r = check(p);
    const std::vector<WantLoss> want = c.want();

    ASSERT_EQ(r.record.losses.size(), want.size());
    ASSERT_EQ(r.j["losses"].size(), want.size());
    std::uint64_t lost = 0, dropped = 0;
    for (std::size_t i = 0; i < want.size(); ++i) {
        const WantLoss &w = want[i];
        const zakcat::Loss &l = r.record.losses[i];
        const json &jl = r.j["losses"][i];
        SCOPED_TRACE(i);
        const std::uint64_t n = w.last - w.first + 1;
        (std::string(w.kind) == zakcat::LOSS_DROPPED ? dropped : lost) += n;
        EXPECT_EQ(l.apid, w.apid);
        EXPECT_EQ(l.first_seq, w.first);
        EXPECT_EQ(l.last_seq, w.last);
        EXPECT_EQ(l.count, n);
        EXPECT_EQ(l.kind, w.kind);
        EXPECT_EQ(l.bounds, c.bounds);
        EXPECT_EQ(l.before ? zakcat::format_time(*l.before) : "", w.before);
        EXPECT_EQ(l.after ? zakcat::format_time(*l.after) : "", w.after);
        EXPECT_EQ(jl["first_count"], w.first);
        EXPECT_EQ(jl["packets"], n);
        EXPECT_EQ(jl["kind"], w.kind);
        EXPECT_EQ(jl["time"]["before"], w.before.empty() ? json(nullptr) : json(w.before));
        EXPECT_EQ(jl["time"]["after"], w.after.empty() ? json(nullptr) : json(w.after));
        EXPECT_EQ(jl["time"]["source"], c.bounds ? "file-names" : "packet-list");
        // The text's line of the loss: the same counts and times.
        char line[200];
        std::snprintf(line, sizeof line, "%04X  %-7s %5u-%-5u %7llu  %-24s  %-24s  %s", w.apid,
                      std::string(w.kind) == zakcat::LOSS_DROPPED ? "dropped" : "missing", w.first, w.last,
                      static_cast<unsigned long long>(n), w.before.empty() ? "-" : w.before.c_str(),
                      w.after.empty() ? "-" : w.after.c_str(), c.bounds ? "file names" : "packet list");
        EXPECT_NE(r.text.find(line), std::string::npos) << line << "\n" << r.text.substr(0, 3000);
    }
    EXPECT_NE(r.text.find("LAST HELD BEFORE"), std::string::npos);
    // The totals: per APID expected = held + missing + dropped; the pass's
    // missing counts both.
    EXPECT_EQ(r.record.missing, lost + dropped);
    EXPECT_EQ(r.record.dropped, dropped);
    EXPECT_EQ(r.j["totals"]["lost"], lost);
    EXPECT_EQ(r.j["totals"]["dropped"], dropped);
    ASSERT_EQ(r.record.apids.size(), 1u);
    const zakcat::ApidCount &a = r.record.apids[0];
    EXPECT_EQ(a.missing, lost);
    EXPECT_EQ(a.dropped, dropped);
    EXPECT_EQ(a.expected, a.packets + lost + dropped);
    EXPECT_EQ(r.j["apids"][0]["expected"], a.expected);
    EXPECT_EQ(r.j["apids"][0]["missing"], lost);
    // The timeline draws up to 500 losses of an APID and says how many more
    // it summarised.
    if (want.size() > 500) {
        EXPECT_NE(r.html.find("not drawn: APID 05C4 " + std::to_string(want.size() - 500) + " more;"),
                  std::string::npos);
    } else if (!want.empty() && !want[0].before.empty()) {
        EXPECT_NE(r.html.find("between the held packets at " + want[0].before), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, PassLosses, testing::ValuesIn(loss_cases()),
                         [](const testing::TestParamInfo<LossCase> &i) { return std::string(i.param.name); });

// ---------------------------------------------------------------- files

std::string sha256_hex(const std::string &bytes)
{
    std::array<unsigned char, EVP_MAX_MD_SIZE> md{};
    unsigned len = 0;
    EVP_Digest(bytes.data(), bytes.size(), md.data(), &len, EVP_sha256(), nullptr);
    std::string hex;
    char two[3];
    for (unsigned i = 0; i < len; ++i) {
        std::snprintf(two, sizeof two, "%02x", md[i]);
        hex += two;
    }
    return hex;
}

// The digest is taken as the packets are read, and covers what follows
// where the packets end (a torn tail, bytes that are not packets).
TEST(PasscheckRecord, EachFilesSha256IsTheDigestOfItsWholeBytes)
{
    Pass p;
    p.file("20060902_1200000000", {sts(1), sts(2)});
    std::string torn = Pass::wr_text({sts(3), sts(4)});
    torn.resize(torn.size() - 40);
    zt::write_file(p.dir.file("20060902_1200030000"), torn);
    p.settings.inputs.push_back(p.dir.file("20060902_1200030000"));
    std::string junk = Pass::wr_text({sts(5)}) + std::string(3 << 20, '\xFF');
    zt::write_file(p.dir.file("20060902_1200050000"), junk);
    p.settings.inputs.push_back(p.dir.file("20060902_1200050000"));
    const Checked r = check(p);
    ASSERT_EQ(r.record.files.size(), 3u);
    for (const zakcat::FileEntry &f : r.record.files) {
        const std::string bytes = zt::read_file(f.path);
        EXPECT_EQ(f.size, bytes.size());
        EXPECT_EQ(f.sha256, sha256_hex(bytes)) << f.path;
    }
}

// A run log that cannot be read: nothing recorded, status 2.
TEST(PasscheckRecord, UnreadableRunLogIsNotRecorded)
{
    zt::TempDir dir;
    zt::write_file(dir.file("20060902_1200000000"), Pass::wr_text({sts(1), sts(2)}));
    const std::string db = dir.file("catalog.db");
    const zt::Result r = zt::run(zt::bin("passcheck"), {dir.file("20060902_1200000000"), "--log",
                                                        dir.file("absent.log"), "--catalog", db});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("passcheck: the pass is not recorded in the catalogue: an input cannot be read"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(std::filesystem::exists(db));
}

// Terminal control sequences in a run log's lines are shown escaped.
TEST(PasscheckRecord, ControlCharactersFromTheRunLogAreEscaped)
{
    Pass p;
    p.file("20060902_1200010000", {sts(1), sts(2)});
    p.log(OPEN + "Archive write error: \x1b]0;owned\x07\x1b[2J\n");
    const zt::Result r = zt::run(zt::bin("passcheck"), {p.settings.inputs[0], "--log", p.settings.log});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("Archive write error: \\x1B]0;owned\\x07\\x1B[2J"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("\\x1B[2J"), std::string::npos) << r.out;
}

// The request as the operator names it: the band's name.
TEST(PasscheckRecord, RequestAndBandFromTheRunLog)
{
    Pass p;
    status_pass(p, {1, 2, 3, 4, 5, 6, 7, 8});
    const Checked r = check(p);
    EXPECT_EQ(r.record.antenna, 1);
    EXPECT_EQ(r.record.band, 64);
    EXPECT_NE(r.text.find("Request: antenna 1, band S, service 1"), std::string::npos) << r.text;
    EXPECT_EQ(r.j["run_log"]["band"], "S");
    EXPECT_EQ(zakcat::format_time(*r.record.first_record), "2006-09-02 12:00:00.0000");
}

} // namespace
