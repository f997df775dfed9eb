// passcheck on small archive fixtures built here: one table of cases, each a
// few files, the exit status, the problem it must name on standard error and
// what its JSON report must say.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include "chain.h"
#include "process.h"
#include "records.h"

namespace {

using zt::Bytes;
using nlohmann::json;

// The fixed length of 128 bytes puts the n-th packet of a file at offset n x 128, which the cases
// that name offset 256 rely on. Flags 3 marks an unsegmented packet in the CCSDS header.
Bytes sts(unsigned count, unsigned apid = 0x5C4)
{
    return zt::packet({.apid = apid, .flags = 3, .count = count, .length = 128});
}

// A dump part: dump identification at packet bytes 10-22 with the sequence
// flags (byte 12), the memory bytes it counts (15-17), the mark (19) and the
// address (20-22); `memory` bytes follow it.
Bytes dump(unsigned count, unsigned seq, std::uint32_t addr, std::size_t memory, std::uint32_t claimed)
{
    // The vector starts after the six-byte primary header, so data[i] is packet byte i + 6:
    // data[6] is byte 12, data[13] is byte 19. An index changed here must keep that shift.
    Bytes data(4 + 13, 0); // packet bytes 6..22
    data[4] = 1;           // b1
    // The top two bits place the part in its dump: 0x40 first, 0x00 middle, 0x80 last, 0xC0 a dump
    // of one part.
    data[6] = static_cast<unsigned char>(seq);
    // Three bytes, most significant first, so a claim of 180 is stored as 00 00 B4. The claim is
    // kept apart from the real memory size so that a case can make the two disagree.
    data[9] = static_cast<unsigned char>(claimed >> 16);
    data[10] = static_cast<unsigned char>(claimed >> 8);
    data[11] = static_cast<unsigned char>(claimed);
    data[13] = 0xE2;
    data[14] = static_cast<unsigned char>(addr >> 16);
    data[15] = static_cast<unsigned char>(addr >> 8);
    data[16] = static_cast<unsigned char>(addr);
    // The length covers the whole packet: 23 bytes up to the end of the address plus the memory,
    // 123 bytes for a part of 100. The directory test's total of 379 bytes depends on it.
    return zt::packet({.apid = 0x320, .flags = 3, .count = count, .length = 23 + memory, .data = data});
}
Bytes dump(unsigned count, unsigned seq, std::uint32_t addr)
{
    // An honest part: it claims the 100 bytes it holds. Consecutive parts therefore lie 0x64
    // apart, as in 0x1000, 0x1064, 0x10C8.
    return dump(count, seq, addr, 100, 100);
}

// The flags are the CCSDS sequence flags: 1 first segment, 0 continuation, 2 last, 3 a group in
// one packet. They also go into ssf, so both places agree on the segment's position.
Bytes md(unsigned count, unsigned flags, unsigned mid = 0x1234)
{
    return zt::md_packet({.apid = 0x1CA, .flags = flags, .count = count, .length = 300, .mid = mid, .msf = 3, .ssf = flags});
}

// Packets are joined back to back with nothing between them, so the offset of a packet is the sum
// of the lengths before it.
Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The name is part of the input, not just a label: it carries the start time that passcheck
// reports and orders files by.
struct File {
    std::string name;
    Bytes bytes;
};

// The status is 0 when no problem is found and 1 when there is one. The table has no case for
// status 2, which has its own test below.
struct Case {
    const char *name;
    std::vector<File> files;
    int status;
    const char *stderr_has;                        // "" for no problem line at all
    std::function<void(const json &)> check = {};  // on the JSON report
};

// APIDs are written as in the other reports: four upper-case hex digits.
const json &apid(const json &j, unsigned a)
{
    // An APID has 11 bits, so the largest, 7FF, prints as four digits and fits with its
    // terminator.
    char hex[8];
    std::snprintf(hex, sizeof hex, "%04X", a);
    for (const json &x : j["apids"])
        if (x["apid"] == hex)
            return x;
    // The function returns a reference, so the fallback has to outlive the call, hence static.
    // ADD_FAILURE does not stop the test; indexing the null value by key afterwards throws, which
    // ends the case.
    static const json none;
    ADD_FAILURE() << "APID " << a << " not in the report";
    return none;
}

// The order of fields follows Case: name, files, status, text on standard error, check. To add a
// case, give it a name not used yet, since the name becomes part of the test's name.
std::vector<Case> cases()
{
    return {
        {"complete_sband", {{"20060902_1200000000", cat({sts(1), sts(2), sts(3, 0x5C6), sts(3)})}}, 0, "",
         [](const json &j) {
             // Three and not four: the 0x5C6 packet is tallied under its own APID. Its count 3 is
             // therefore neither a repeat of this APID's 3 nor a break in its sequence.
             EXPECT_EQ(apid(j, 0x5C4)["packets"], 3);
             EXPECT_EQ(apid(j, 0x5C4)["first_count"], 1);
             EXPECT_EQ(apid(j, 0x5C4)["last_count"], 3);
             EXPECT_EQ(j["verdict_text"],
                       "COMPLETE as far as the archives show; the run's end not checked: give --log");
         }},
        {"gap", {{"20060902_1200000000", cat({sts(1), sts(2), sts(5), sts(6)})}}, 1,
         "APID 05C4: gap: counts 3-4 missing (2 packets) before packet 2 of",
         [](const json &j) {
             // A gap is one run of lost counts, while missing adds up the counts in it: from 2 to
             // 5 is one gap with counts 3 and 4 missing.
             EXPECT_EQ(apid(j, 0x5C4)["gaps"], 1);
             EXPECT_EQ(apid(j, 0x5C4)["missing"], 2);
             ASSERT_EQ(j["problems"].size(), 1u);
             const json &p = j["problems"][0];
             EXPECT_EQ(p["kind"], "loss");
             EXPECT_EQ(p["first_count"], 3);
             EXPECT_EQ(p["last_count"], 4);
             EXPECT_EQ(p["packets"], 2);
         }},
        // Gaps and their order carry on from one file of a kind to the next
        // (name order is time order).
        {"gap_across_files",
         {{"20060902_1200100000", cat({sts(7), sts(8)})}, {"20060902_1200000000", cat({sts(4), sts(5)})}}, 1,
         "gap: count 6 missing before packet 0 of", [](const json &j) { EXPECT_EQ(apid(j, 0x5C4)["missing"], 1); }},
        {"repeat", {{"20060902_1200000000", cat({sts(1), sts(2), sts(2), sts(3)})}}, 0, "",
         [](const json &j) { EXPECT_EQ(apid(j, 0x5C4)["repeats"], 1); }},
        {"wrap", {{"20060902_1200000000", cat({sts(16382), sts(16383), sts(0), sts(1)})}}, 0, "",
         [](const json &j) {
             // The sequence count has 14 bits, so 0 follows 16383 directly and no count is lost.
             EXPECT_EQ(apid(j, 0x5C4)["gaps"], 0);
             EXPECT_EQ(apid(j, 0x5C4)["first_count"], 16382);
             // First and last go by position in the archive, not by size, so after the wrap the
             // last count is smaller than the first.
             EXPECT_EQ(apid(j, 0x5C4)["last_count"], 1);
         }},
        {"backwards", {{"20060902_1200000000", cat({sts(100), sts(101), sts(40)})}}, 1,
         "count goes backwards from 101 to 40 at packet 2",
         [](const json &j) { EXPECT_EQ(apid(j, 0x5C4)["backwards"], 1); }},
        {"torn_tail",
         {{"20060902_1200000000", [] {
               Bytes b = cat({sts(1), sts(2), sts(3)});
               // Three packets make 384 bytes; taking 28 off leaves 356, which is two whole
               // packets and 100 bytes of the third, starting at offset 256.
               b.resize(b.size() - 28);
               return b;
           }()}},
         1, "torn tail: the last packet is cut short at offset 256 (100 of its 128 bytes)",
         [](const json &j) {
             EXPECT_EQ(j["files"][0]["end"], "torn");
             EXPECT_EQ(j["files"][0]["end_offset"], 256);
             // The cut packet is not counted as a packet; it shows up in the problem alone, with
             // the bytes it has and the bytes its length calls for.
             EXPECT_EQ(j["files"][0]["packets"], 2);
             const json &p = j["problems"][0];
             EXPECT_EQ(p["kind"], "torn-tail");
             EXPECT_EQ(p["offset"], 256);
             EXPECT_EQ(p["have"], 100);
             EXPECT_EQ(p["want"], 128);
         }},
        {"not_packets", {{"notes.txt", {'H', 'e', 'l', 'l', 'o', ' ', 'p', 'a', 's', 's', '\n'}}}, 1,
         "bytes that are not CCSDS packets from offset 0 (11 bytes not read)",
         [](const json &j) {
             EXPECT_EQ(j["files"][0]["end"], "not-ccsds");
             EXPECT_EQ(j["files"][0]["kind"], "other");
         }},
        {"not_packets_after_packets",
         {{"20060902_1200000000", [] {
               Bytes b = cat({sts(1), sts(2)});
               // The foreign bytes start right after two whole packets, at offset 256. Reading has
               // to stop there and still keep the two packets before them.
               b.insert(b.end(), 40, 0xFF);
               return b;
           }()}},
         1, "bytes that are not CCSDS packets from offset 256 (40 bytes not read)",
         [](const json &j) { EXPECT_EQ(j["files"][0]["packets"], 2); }},
        {"dump_complete",
         {{"20060902_1200002500", cat({dump(10, 0x40, 0x1000), dump(11, 0x00, 0x1064), dump(12, 0x80, 0x10C8)})},
          {"20060902_1200102500", cat({dump(13, 0xC0, 0x8000)})}},
         0, "",
         [](const json &j) {
             // The first file's three parts form one dump through flags 0x40, 0x00 and 0x80; the
             // second file's single 0xC0 part is a whole dump by itself.
             EXPECT_EQ(j["totals"]["dumps"], 2);
             EXPECT_EQ(j["totals"]["dumps_complete"], 2);
             EXPECT_EQ(j["files"][0]["dumps"][0]["address"], "0x001000");
             // Three parts of 100 bytes each, with addresses that join without a hole: 0x1000 +
             // 0x64 = 0x1064, and 0x1064 + 0x64 = 0x10C8.
             EXPECT_EQ(j["files"][0]["dumps"][0]["bytes"], 300);
             EXPECT_EQ(j["files"][0]["dumps"][0]["parts"], 3);
         }},
        // Dump-APID packets without the dump mark are never filed: a gap
        // between two whole dumps is told apart, not taken for missing.
        {"gap_between_complete_dumps",
         {{"20060902_1200002500", dump(10, 0xC0, 0x1000)}, {"20060902_1200102500", dump(12, 0xC0, 0x2000)}}, 0, "",
         [](const json &j) {
             // Count 11 is absent between 10 and 12, but both neighbours are whole dumps. The gap
             // moves to explained_gaps and yields a note in place of a problem, so the exit status
             // stays 0.
             EXPECT_EQ(apid(j, 0x320)["gaps"], 0);
             EXPECT_EQ(apid(j, 0x320)["explained_gaps"], 1);
             ASSERT_EQ(j["notes"].size(), 1u);
             EXPECT_NE(j["notes"][0].get<std::string>().find("1 gap(s) of the dump APID (1 count(s)) lie between"),
                       std::string::npos);
         }},
        {"gap_after_a_dump_missing_its_last_part",
         {{"20060902_1200002500", dump(10, 0x40, 0x1000)}, {"20060902_1200102500", dump(12, 0xC0, 0x2000)}}, 1,
         "APID 0320: gap: count 11 missing before packet 0 of",
         [](const json &j) { EXPECT_EQ(apid(j, 0x320)["gaps"], 1); }},
        {"dump_missing_last_part",
         {{"20060902_1200002500", cat({dump(10, 0x40, 0x1000), dump(11, 0x00, 0x1064)})}}, 1,
         "dump at address 0x001000 (2 parts, 200 bytes) is missing its last part",
         [](const json &j) {
             // No count is lost here and the addresses join, so the missing 0x80 part is the one
             // sign that the dump is unfinished.
             EXPECT_FALSE(j["files"][0]["dumps"][0]["last"]);
             EXPECT_EQ(j["totals"]["dumps_complete"], 0);
         }},
        // A lost count inside a dump: one problem, the loss, named with the
        // dump it cut into; the dump is counted incomplete.
        {"dump_missing_middle_part",
         {{"20060902_1200002500", cat({dump(10, 0x40, 0x1000), dump(12, 0x80, 0x10C8)})}}, 1,
         "APID 0320: gap: count 11 missing before packet 1 of",
         [](const json &j) {
             // The first part ends at 0x1063 and the next one held starts at 0x10C8, so 0x10C8 -
             // 0x1064 = 0x64, or 100 bytes, are absent.
             EXPECT_EQ(j["files"][0]["dumps"][0]["missing_bytes"], 100);
             EXPECT_FALSE(j["files"][0]["dumps"][0]["complete"]);
             // The same hole shows as a lost count and as an address gap. It must be reported
             // once, as the loss, or one lost packet would look like two faults.
             ASSERT_EQ(j["problems"].size(), 1u);
             const json &p = j["problems"][0];
             EXPECT_EQ(p["kind"], "loss");
             EXPECT_EQ(p["apid"], "0320");
             EXPECT_EQ(p["first_count"], 11);
             EXPECT_EQ(p["packets"], 1);
             EXPECT_EQ(p["context"], "inside the dump at address 0x001000");
             // Without the packet list the time is the file's start.
             EXPECT_EQ(p["time"]["before"], "2006-09-02 12:00:00.2500");
             // The file name gives the time: after the date, 1200002500 is read as 12:00:00 and
             // the fraction 2500.
             EXPECT_EQ(p["time"]["source"], "file-names");
         }},
        // An address gap with no count lost: the dump's own bytes.
        {"dump_bytes_missing",
         {{"20060902_1200002500", cat({dump(10, 0x40, 0x1000), dump(11, 0x80, 0x10C8)})}}, 1,
         "bytes 0x001064-0x0010C7 missing before packet 1",
         [](const json &j) {
             // Counts 10 and 11 follow each other, so there is no loss to report and the address
             // gap stands as a problem of its own kind: 0x1064 to 0x10C7 inclusive is 100 bytes.
             ASSERT_EQ(j["problems"].size(), 1u);
             EXPECT_EQ(j["problems"][0]["kind"], "dump-bytes-missing");
             EXPECT_EQ(j["problems"][0]["first_address"], "0x001064");
             EXPECT_EQ(j["problems"][0]["bytes"], 100);
         }},
        {"dump_identification_disagrees",
         {{"20060902_1200002500", cat({dump(10, 0x40, 0x1000), dump(11, 0x80, 0x1064, 100, 180)})}}, 1,
         "packet 1: the dump identification says 180 memory bytes, the packet holds 100",
         [](const json &j) { EXPECT_EQ(j["files"][0]["dumps"][0]["length_mismatches"], 1); }},
        {"dump_file_holding_non_dump_data",
         {{"20060902_1200002500",
           cat({dump(10, 0xC0, 0x1000), zt::dump_packet({.seq = 0xC0, .mark = false, .count = 11, .length = 64})})}},
         1, "packet 1 is not dump data", [](const json &j) { EXPECT_EQ(j["files"][0]["not_dump_data"], 1); }},
        {"group_complete", {{"20060902_1200000625", cat({md(5, 1), md(6, 0), md(7, 0), md(8, 2), md(9, 3)})}}, 0, "",
         [](const json &j) {
             // Both groups carry the same mid, so it is the segment flags that part them: counts 5
             // to 8 run from first to last segment, and count 9 with flags 3 is a group by itself.
             EXPECT_EQ(j["files"][0]["groups_total"], 2);
             EXPECT_EQ(j["files"][0]["groups"][0]["mid"], "1234");
             EXPECT_EQ(j["files"][0]["groups"][0]["segments"], 4);
         }},
        {"group_missing_segment", {{"20060902_1200000625", cat({md(5, 1), md(6, 0), md(8, 2)})}}, 1,
         "APID 01CA: gap: count 7 missing before packet 2 of",
         [](const json &j) {
             // As with dumps, the lost segment is reported once, as the loss of count 7, and the
             // group it cut into appears as that problem's context.
             ASSERT_EQ(j["problems"].size(), 1u);
             EXPECT_EQ(j["problems"][0]["context"], "inside mission-data group mid 1234");
             EXPECT_EQ(j["files"][0]["groups"][0]["missing_segments"], 1);
             EXPECT_FALSE(j["files"][0]["groups"][0]["complete"]);
         }},
        {"group_missing_first_segment", {{"20060902_1200000625", cat({md(6, 0), md(7, 2)})}}, 1,
         "is missing its first segment (packet 0 is a continuation segment)"},
        {"group_missing_last_segment", {{"20060902_1200000625", cat({md(5, 1), md(6, 0), md(7, 1), md(8, 2)})}}, 1,
         "mission-data group mid 1234 (APID 01CA, 2 segments) is missing its last segment"},
    };
}

class PasscheckFixture : public testing::TestWithParam<Case> {};

TEST_P(PasscheckFixture, ReportsWhatTheArchiveHolds)
{
    const Case &c = GetParam();
    zt::TempDir dir;
    std::vector<std::string> args{"--json"};
    for (const File &f : c.files) {
        zt::write_file(dir.file(f.name), std::string(f.bytes.begin(), f.bytes.end()));
        // The paths go in table order, unsorted. The case gap_across_files lists the later file
        // first, with counts 7-8 before 4-5, and passes only if passcheck puts the files in name
        // order itself.
        args.push_back(dir.file(f.name));
    }
    const zt::Result r = zt::run(zt::bin("passcheck"), args);
    EXPECT_EQ(r.status, c.status) << r.err;
    // When no problem is expected the whole of standard error is compared, so a stray warning
    // fails the case too.
    if (*c.stderr_has == '\0')
        EXPECT_EQ(r.err, "");
    else
        EXPECT_NE(r.err.find(c.stderr_has), std::string::npos) << r.err;
    // One line per problem.
    const json j = json::parse(r.out);
    // Ties the two outputs together: standard error must hold exactly one line for each problem
    // counted in the JSON, so a problem text may not span lines.
    EXPECT_EQ(j["problem_count"].get<std::size_t>(), zt::split_lines(r.err).size()) << r.err;
    // Without a run log the run's end is not checked: never COMPLETE.
    EXPECT_EQ(j["verdict"], c.status == 0 ? "UNCHECKED" : c.status == 1 ? "INCOMPLETE" : "UNREADABLE");
    // Exit status 0 and complete are different things: a case without problems still reports false
    // here, because the end of the run was not checked.
    EXPECT_FALSE(j["complete"].get<bool>());
    // Pins the report's schema version, so a change of version has to be made here as well.
    EXPECT_EQ(j["schema_version"], 3);
    for (const json &p : j["problems"])
        EXPECT_TRUE(p["kind"].is_string() && !p["kind"].get<std::string>().empty()) << p.dump();
    // Some cases give no check. An empty std::function tests false, and calling it would throw.
    if (c.check)
        c.check(j);
}

// The table is built when the tests are registered, before any of them runs, so cases() cannot use
// a test's directory. The lambda turns each case name into a test name, which must be unique and
// hold letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, PasscheckFixture, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case> &i) { return std::string(i.param.name); });

// A packet-list line for a packet served in delivery 1 at second `second`.
std::string listed(const Bytes &p, unsigned second)
{
    char line[128];
    // The fields are taken back out of the packet's own header, so the list cannot drift from the
    // archive: the APID from the low 3 bits of byte 0 and byte 1, the flags from the top 2 bits of
    // byte 2, the count from the remaining 14 bits. Day 245 of 2006 is 2 September, the date in
    // the file names.
    std::snprintf(line, sizeof line, "1 %04X %u %u %zu 2006/245 12:00:%02u.0000 %08x\n", (p[0] & 7u) << 8 | p[1],
                  p[2] >> 6u, (p[2] & 0x3Fu) << 8 | p[3], p.size(), second, zt::fnv1a32(p));
    return line;
}

// Each run of lost packets is one problem, with its count and the record
// times around it, whether the gap is seen in the archives alone or the
// packet list names the lost packets too; a lost segment inside a group is
// the same loss, not a second problem.
TEST(Passcheck, EachRunOfLostPacketsIsOneProblem)
{
    zt::TempDir dir;
    // The index of a packet is also its second in the packet list: counts 1 to 8 are served at
    // seconds 0 to 7, counts 20 to 23 at seconds 8 to 11. The expected times below follow from
    // this.
    const std::vector<Bytes> served{sts(1), sts(2), sts(3), sts(4), sts(5), sts(6), sts(7), sts(8),
                                    md(20, 1), md(21, 0), md(22, 0), md(23, 2)};
    // These are indexes, not counts: 0, 1, 5, 7 keep counts 1, 2, 6, 8, and 8, 9, 11 keep counts
    // 20, 21, 23.
    const std::vector<std::size_t> filed{0, 1, 5, 7, 8, 9, 11};   // counts 3-5 and 7 lost, segment 22 lost
    std::string list;
    Bytes sband, xband;
    for (std::size_t i = 0; i < served.size(); ++i)
        list += listed(served[i], static_cast<unsigned>(i));
    for (const std::size_t i : filed)
        (i < 8 ? sband : xband).insert((i < 8 ? sband : xband).end(), served[i].begin(), served[i].end());
    zt::write_file(dir.file("list"), list);
    zt::write_file(dir.file("20060902_1200000000"), std::string(sband.begin(), sband.end()));
    // The name's time, 12:00:08, is the second at which the first packet in this file was served.
    zt::write_file(dir.file("20060902_1200080000"), std::string(xband.begin(), xband.end()));

    for (const bool with_list : {false, true}) {
        SCOPED_TRACE(with_list ? "with the packet list" : "archives alone");
        std::vector<std::string> args{dir.file("20060902_1200000000"), dir.file("20060902_1200080000"), "--json"};
        if (with_list)
            args.insert(args.end(), {"--packet-list", dir.file("list")});
        const zt::Result r = zt::run(zt::bin("passcheck"), args);
        EXPECT_EQ(r.status, 1) << r.err;
        const json j = json::parse(r.out);
        // A fatal check, because the loop below indexes three problems. Six counts or segments are
        // not the measure: five lost packets fall into three runs.
        ASSERT_EQ(j["problem_count"], 3) << r.err;
        ASSERT_EQ(zt::split_lines(r.err).size(), 3u) << r.err;
        struct Want {
            const char *apid;
            unsigned first, last, packets;
            const char *before, *after;  // record times with the list
        };
        // The times belong to the filed packets on either side of a run. For counts 3-5 these are
        // count 2 at second 1 and count 6 at second 5.
        const Want want[] = {{"05C4", 3, 5, 3, "2006-09-02 12:00:01.0000", "2006-09-02 12:00:05.0000"},
                             {"05C4", 7, 7, 1, "2006-09-02 12:00:05.0000", "2006-09-02 12:00:07.0000"},
                             {"01CA", 22, 22, 1, "2006-09-02 12:00:09.0000", "2006-09-02 12:00:11.0000"}};
        for (std::size_t i = 0; i < 3; ++i) {
            const json &p = j["problems"][i];
            // Fatal, since operator[] on a const json requires the key to exist.
            ASSERT_TRUE(p.contains("time")) << p.dump();
            EXPECT_EQ(p["kind"], "loss") << p.dump();
            EXPECT_EQ(p["apid"], want[i].apid);
            EXPECT_EQ(p["first_count"], want[i].first);
            EXPECT_EQ(p["last_count"], want[i].last);
            EXPECT_EQ(p["packets"], want[i].packets);
            if (with_list) {
                EXPECT_EQ(p["time"]["before"], want[i].before);
                EXPECT_EQ(p["time"]["after"], want[i].after);
                EXPECT_EQ(p["time"]["source"], "packet-list");
            } else {
                // Without the list: the start of the file that holds the
                // packets around the loss.
                EXPECT_EQ(p["time"]["before"], i < 2 ? "2006-09-02 12:00:00.0000" : "2006-09-02 12:00:08.0000");
                EXPECT_EQ(p["time"]["source"], "file-names");
            }
        }
        // Both texts belong to the first loss. Without the list, before and after fall in the same
        // file, so the wording speaks of the file's start and not of a record time.
        EXPECT_NE(r.err.find(with_list ? "(between the record time before, 2006-09-02 12:00:01.0000, and the record "
                                         "time after, 2006-09-02 12:00:05.0000)"
                                       : "(between the start of the file holding the packet before, 2006-09-02 "
                                         "12:00:00.0000, and the start of the file holding the packet after"),
                  std::string::npos)
            << r.err;
    }
    // The table places the losses in time too.
    const zt::Result t = zt::run(zt::bin("passcheck"), {dir.file("20060902_1200000000"), dir.file("20060902_1200080000"),
                                                        "--packet-list", dir.file("list")});
    // The row is matched with its exact spacing, so a change of column width in the table breaks
    // this check.
    EXPECT_NE(t.out.find("05C4  missing     3-5           3  2006-09-02 12:00:01.0000  2006-09-02 12:00:05.0000  packet list"),
              std::string::npos)
        << t.out;
    // The pass runs from the first served packet, second 0, to the last, second 11.
    EXPECT_NE(t.out.find("Pass: record times 2006-09-02 12:00:00.0000 to 2006-09-02 12:00:11.0000 (as served"),
              std::string::npos)
        << t.out;
}

TEST(Passcheck, InputThatCannotBeReadExitsTwo)
{
    zt::TempDir dir;
    zt::write_file(dir.file("20060902_1200000000"), std::string(128, '\0'));
    // One path exists and one does not: a single unreadable input is enough for status 2.
    const zt::Result r = zt::run(zt::bin("passcheck"), {dir.file("20060902_1200000000"), dir.file("absent")});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(dir.file("absent") + ": cannot be read: No such file or directory"), std::string::npos)
        << r.err;
}

TEST(Passcheck, DirectoriesTableAndHelp)
{
    zt::TempDir dir;
    ::mkdir(dir.file("sband").c_str(), 0755);
    ::mkdir(dir.file("dump").c_str(), 0755);
    // The subdirectories must exist before this write, as the files go inside them.
    zt::write_file(dir.file("sband/20060902_1200000000"), [] {
        const Bytes b = cat({sts(1), sts(2)});
        return std::string(b.begin(), b.end());
    }());
    zt::write_file(dir.file("dump/20060902_1200002500"), [] {
        const Bytes b = dump(4, 0xC0, 0x10);
        return std::string(b.begin(), b.end());
    }());
    // Directories are given in place of files, and passcheck has to find the archives in them.
    const zt::Result r = zt::run(zt::bin("passcheck"), {dir.file("sband"), dir.file("dump")});
    EXPECT_EQ(r.status, 0) << r.err;
    // Two packets of 128 bytes and one dump part of 123 make 379 bytes.
    EXPECT_NE(r.out.find("Files: 2 (S-band 1, X-band 0, dump 1, other 0), 379 bytes, 3 packets"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("05C4  S-band        2        256      1      2     0        0        0        0     0"),
              std::string::npos)
        << r.out;
    // The table closes with the same sentence that the JSON report holds in verdict_text.
    EXPECT_NE(r.out.find("Result: COMPLETE as far as the archives show; the run's end not checked: give --log\n"),
              std::string::npos);

    const zt::Result h = zt::run(zt::bin("passcheck"), {"--help"});
    EXPECT_EQ(h.status, 0);
    for (const char *opt : {"--log", "--packet-list", "--accounting", "--rules", "--json", "--html", "--files",
                            "--version"})
        EXPECT_NE(h.out.find(opt), std::string::npos) << opt;
    const zt::Result v = zt::run(zt::bin("passcheck"), {"--version"});
    EXPECT_EQ(v.status, 0);
    // Just the program name is compared, so a new version number does not break the test.
    EXPECT_TRUE(v.out.starts_with("passcheck ")) << v.out;
}

} // namespace
