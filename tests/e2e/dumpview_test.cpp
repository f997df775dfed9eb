// dumpview run end to end on dump files written by the tests.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "process.h"

namespace {

// The mask keeps only the low eight bits, so callers can pass a wider value shifted but not cut:
// byte(0x1F8) gives F8. The step through unsigned char gives values from 80 hex up the intended
// bit pattern even where char is signed.
char byte(unsigned v) { return static_cast<char>(static_cast<unsigned char>(v & 0xFFu)); }

// One packet: the 10-byte head (primary header and packet time) and the data
// part. The len field is the data part's length + 3 unless given.
std::string packet(const std::string &data_part, unsigned apid = 0x320, std::optional<unsigned> len = {})
{
    // A CCSDS length field holds the number of bytes after the six-byte primary header, less one.
    // Here four time bytes follow that header, so the field is 4 + size - 1, which is size + 3. An
    // empty data part gives 3, the smallest consistent value; passing len makes the field disagree
    // with the bytes really present.
    const unsigned l = len.value_or(static_cast<unsigned>(data_part.size()) + 3);
    std::string p;
    // The APID has eleven bits: its top three share this byte with the secondary header flag (08),
    // the other eight fill the next. For 0x320 the two bytes are 0B 20.
    p += byte(0x08u | (apid >> 8));
    p += byte(apid);
    p += byte(0xC0);
    p += byte(0x01);
    p += byte(l >> 8);
    p += byte(l);
    p += "\x12\x34\x56\x78";
    return p + data_part;
}

// Data part: the identification of the worked example with the given LEN
// field, then mem_count memory bytes first, first + 1, ...
std::string dump_part(unsigned id_len, std::size_t mem_count, unsigned first = 0x80)
{
    // Thirteen bytes, which id_text() must match field by field. The third, 43, holds two fields:
    // its top two bits give SEQ FLG 1 and its low two give B2 3. LEN takes three bytes, high byte
    // first, and E5 splits into MEM E and USER 5. id_len is independent of mem_count, so a test
    // can make the field claim more memory than follows.
    std::string d = {byte(0x01), byte(0x02), byte(0x43), byte(0x00), byte(0x10),
                     byte(id_len >> 16), byte(id_len >> 8), byte(id_len),
                     byte(0x04), byte(0xE5), byte(0x01), byte(0x23), byte(0x45)};
    for (std::size_t i = 0; i < mem_count; ++i)
        d += byte(first + static_cast<unsigned>(i));
    return d;
}

// The printed identification of dump_part(), with the LEN text given.
std::string id_text(const std::string &len_text)
{
    // Only LEN varies; the other values are fixed by the constants in dump_part(), so the two must
    // be changed together.
    return "\n\tB1  1\tCONF FLG 2\tSEQ FLG 1\tB2 3\n\tDSC 16\tLEN " + len_text +
           "\tB3 4\n\tMEM E\tUSER 5\tADDR 0X012345\n";
}

// Listing of bytes, 16 to a line.
std::string listing(const std::string &bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i % 16 == 0)
            out += '\t';
        // Without the unsigned conversion, a byte such as AA could be negative and index before
        // the start of digits.
        const auto b = static_cast<unsigned char>(bytes[i]);
        out += digits[b >> 4];
        out += digits[b & 0x0F];
        out += ' ';
        // The newline ends a full line or the last, shorter one. When the last byte also fills a
        // line, as with 32 bytes, both conditions hold but one newline is written. Empty input
        // gives an empty string.
        if (i % 16 == 15 || i + 1 == bytes.size())
            out += '\n';
    }
    return out;
}

// The explicit length 16 is needed because the literal contains zero bytes; without it the string
// would end after 01 02 43.
const std::string example_packet = packet(std::string("\x01\x02\x43\x00\x10\x00\x00\x03\x04\xE5\x01\x23\x45\xAA\xBB\xCC", 16));
const std::string example_out =
    "\n\tB1  1\tCONF FLG 2\tSEQ FLG 1\tB2 3\n\tDSC 16\tLEN 0X3 (3)\tB3 4\n\tMEM E\tUSER 5\tADDR 0X012345\n"
    "\t01 02 43 00 10 00 00 03 04 E5 01 23 45 AA BB CC \n";

// Member order matters: path is initialised from dir, so dir must be declared first.
struct DumpFile {
    zt::TempDir dir;
    std::string path;
    explicit DumpFile(const std::string &content, const std::string &name = "20060902_1234567890")
        : path(dir.file(name))
    {
        zt::write_file(path, content);
    }
    zt::Result run() const { return zt::run(zt::bin("dumpview"), {path}); }
    std::string err(const std::string &tail) const { return "fname = " + path + "\nOpened " + path + "\n" + tail; }
};

TEST(Dumpview, PrintsIdentificationFieldsAndListing)
{
    struct Case {
        const char *name;
        std::string file, out;
    };
    const std::vector<Case> cases = {
        {"worked example", example_packet, example_out},
        // Bits 5-2 of the flags byte are ignored; LEN 0 shows "000" and lists
        // the 13 identification bytes only, not the memory bytes after them.
        {"other field values", packet(std::string("\xFF\x80\xBC\xAB\xCD\x00\x00\x00\x00\x0F\xFE\xDC\xBA\x11\x22", 15)),
         "\n\tB1  255\tCONF FLG 128\tSEQ FLG 2\tB2 0\n\tDSC 43981\tLEN 000 (0)\tB3 0\n"
         "\tMEM 0\tUSER F\tADDR 0XFEDCBA\n"
         "\tFF 80 BC AB CD 00 00 00 00 0F FE DC BA \n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const DumpFile f(c.file);
        const auto r = f.run();
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, f.err("EOF\n"));
        EXPECT_EQ(r.status, 0);
    }
}

// The listed count is the smaller of 13 + LEN and the data part's size. LEN 19 gives 32 bytes,
// while LEN 100 would give 113 but only 18 are there. A part too short for the identification is
// listed without the field text.
TEST(Dumpview, ListsOnlyTheBytesOfThePacket)
{
    struct Case {
        const char *name;
        std::string data_part;
        bool with_id;
        std::string len_text;
        std::size_t listed;
        std::size_t lines;
    };
    const std::vector<Case> cases = {
        {"32 bytes: two full lines", dump_part(19, 19), true, "0X13 (19)", 32, 2},
        {"33 bytes: two full lines and one byte", dump_part(20, 20), true, "0X14 (20)", 33, 3},
        {"LEN past the data part: the data part", dump_part(100, 5), true, "0X64 (100)", 18, 2},
        {"data part shorter than the identification", dump_part(3, 0).substr(0, 7), false, "", 7, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const DumpFile f(packet(c.data_part));
        const auto r = f.run();
        const std::string list = listing(c.data_part.substr(0, c.listed));
        // Checks the expected text itself, so that a mistake in the listing() helper shows up here
        // and not only as a mismatch with the program.
        EXPECT_EQ(zt::split_lines(list).size(), c.lines);
        EXPECT_EQ(r.out, (c.with_id ? id_text(c.len_text) : "") + list);
        EXPECT_EQ(r.err, f.err("EOF\n"));
        EXPECT_EQ(r.status, 0);
    }
}

TEST(Dumpview, WalksPacketsInFileOrderSkippingEmptyOnes)
{
    const std::string full = dump_part(488, 488); // len 504, the longest data part
    ASSERT_EQ(full.size(), 501u);
    // The packet with an empty data part has length field 3 and must add nothing to the output,
    // neither fields nor a blank line.
    const DumpFile f(example_packet + packet("") + packet(full) + example_packet);
    const auto r = f.run();
    EXPECT_EQ(r.out, example_out + id_text("0X1E8 (488)") + listing(full) + example_out);
    EXPECT_EQ(r.err, f.err("EOF\n"));
    EXPECT_EQ(r.status, 0);
}

// Packets straddle the input chunks and the listing spans many output
// buffers; every packet must come out whole and in order.
TEST(Dumpview, StreamsALargeFile)
{
    std::string file, out;
    for (unsigned i = 0; i < 2100; ++i) {
        // The changing first byte makes neighbouring packets differ, so a lost, repeated or
        // swapped packet shows. Each packet is 511 bytes, so its start moves by one byte against
        // any 512-byte grid.
        const std::string part = dump_part(488, 488, i * 7);
        file += packet(part);
        out += id_text("0X1E8 (488)") + listing(part);
    }
    const DumpFile f(file);
    const auto r = f.run();
    // A plain comparison with the sizes keeps a failure from printing several megabytes of text.
    EXPECT_TRUE(r.out == out) << "stdout differs; sizes " << r.out.size() << " and " << out.size();
    EXPECT_EQ(r.err, f.err("EOF\n"));
    EXPECT_EQ(r.status, 0);
}

// Output for packets before the damage must stay, and nothing after it may appear. The message
// shows the length field less 3 as an unsigned number: 505 gives 502, one over the limit of 501,
// while 2 wraps round to 4294967295. The empty file is the contrast case, ending normally with
// status 0.
TEST(Dumpview, StopsOnDamageWithStatus2)
{
    struct Case {
        const char *name;
        std::string file, out, err_tail;
        int status;
    };
    const std::string part = dump_part(3, 3);
    const std::vector<Case> cases = {
        {"empty file", "", "", "EOF\n", 0},
        {"len 505", example_packet + packet(dump_part(489, 489)) + example_packet, example_out,
         "ccsds hdr len = 502\n", 2},
        {"len 2", example_packet + packet("", 0x320, 2), example_out, "ccsds hdr len = 4294967295\n", 2},
        {"len 0", packet("", 0x320, 0) + example_packet, "", "ccsds hdr len = 4294967293\n", 2},
        {"non-dump packet in the middle", example_packet + packet(part, 0x5C4) + example_packet, example_out,
         "APID = 05C4\nBad ccsds header\n", 2},
        {"file ends inside a head", example_packet + example_packet.substr(0, 5), example_out,
         "Truncated ccsds header\n", 2},
        {"file ends inside a data part",
         example_packet + packet(part, 0x320, static_cast<unsigned>(part.size()) + 3 + 10), example_out,
         "Error reading ccsds data\n", 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const DumpFile f(c.file);
        const auto r = f.run();
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, f.err(c.err_tail));
        EXPECT_EQ(r.status, c.status);
    }
}

TEST(Dumpview, OpenFailureExitsWithStatus1)
{
    const std::vector<std::vector<std::string>> arg_lists = {
        {}, {"a", "b"}, {"/nonexistent/dump"}};
    for (const auto &args : arg_lists) {
        // With no argument or with two, the program is expected to report an empty name, and
        // opening that fails with the same system error as a missing file.
        const std::string name = args.size() == 1 ? args[0] : "";
        SCOPED_TRACE("name '" + name + "'");
        const auto r = zt::run(zt::bin("dumpview"), args);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "fname = " + name + "\nCannot open input file: No such file or directory\n");
        EXPECT_EQ(r.status, 1);
    }
}

TEST(Dumpview, OpensANameLongerThan255Characters)
{
    zt::TempDir dir;
    // The name is split over a directory and a file because a single component is commonly limited
    // to 255 bytes; 150 and 200 each fit, but the whole path is longer.
    const std::string sub = dir.file(std::string(150, 'd'));
    std::filesystem::create_directory(sub);
    const std::string path = sub + "/" + std::string(200, 'f');
    ASSERT_GT(path.size(), 255u);
    zt::write_file(path, example_packet);
    const auto r = zt::run(zt::bin("dumpview"), {path});
    EXPECT_EQ(r.out, example_out);
    EXPECT_EQ(r.err, "fname = " + path + "\nOpened " + path + "\nEOF\n");
    EXPECT_EQ(r.status, 0);
}

TEST(Dumpview, ReadAndWriteErrorsAreNotReportedAsSuccess)
{
    zt::TempDir dir;
    // A directory can be opened for reading, so the failure comes only at the first read, after
    // the "Opened" line.
    const auto r = zt::run(zt::bin("dumpview"), {dir.path()});
    EXPECT_EQ(r.err, "fname = " + dir.path() + "\nOpened " + dir.path() + "\nError reading input file: Is a directory\n");
    EXPECT_EQ(r.status, 2);

    const DumpFile f(example_packet);
    // Every write to /dev/full fails for lack of space. The shell takes the two arguments after
    // the command string as $0 and $1, and exec puts dumpview in its place, so the status is the
    // program's own.
    const auto w = zt::run("/bin/sh", {"-c", "exec \"$0\" \"$1\" >/dev/full", zt::bin("dumpview"), f.path});
    EXPECT_TRUE(w.err.ends_with("Error writing output: No space left on device\n")) << w.err;
    EXPECT_EQ(w.status, 3);
}

} // namespace
