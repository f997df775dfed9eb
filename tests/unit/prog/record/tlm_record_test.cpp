// The telemetry record layout and the walk over one delivery.
#include "record/tlm_record.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A data record carrying a packet of the given APID with `data_len` bytes of
// packet data field (packet length data_len + 6).
std::vector<unsigned char> record(unsigned apid, std::size_t pkt_total, unsigned char kind = prog::rec::KIND_DATA)
{
    std::vector<unsigned char> r(prog::rec::OFF_UNIT + pkt_total, 0);
    r[prog::rec::OFF_KIND] = kind;
    std::uint32_t len = static_cast<std::uint32_t>(r.size() - prog::rec::HDR_LEN);
    r[prog::rec::OFF_LENGTH] = static_cast<unsigned char>(len >> 24);
    r[prog::rec::OFF_LENGTH + 1] = static_cast<unsigned char>(len >> 16);
    r[prog::rec::OFF_LENGTH + 2] = static_cast<unsigned char>(len >> 8);
    r[prog::rec::OFF_LENGTH + 3] = static_cast<unsigned char>(len);
    const unsigned char time[9] = {0x20, 0x06, 0x02, 0x45, 0x12, 0x34, 0x56, 0x78, 0x90};
    std::copy(std::begin(time), std::end(time), r.begin() + prog::rec::OFF_TIME);
    if (pkt_total >= 6) {
        r[prog::rec::OFF_UNIT] = static_cast<unsigned char>(0x08 | (apid >> 8));
        r[prog::rec::OFF_UNIT + 1] = static_cast<unsigned char>(apid);
        r[prog::rec::OFF_UNIT + 2] = 0xDA; // flags 3, count 0x1A2B
        r[prog::rec::OFF_UNIT + 3] = 0x2B;
        unsigned field = static_cast<unsigned>(pkt_total - 7);
        r[prog::rec::OFF_UNIT + 4] = static_cast<unsigned char>(field >> 8);
        r[prog::rec::OFF_UNIT + 5] = static_cast<unsigned char>(field);
    }
    return r;
}

std::vector<unsigned char> cat(std::initializer_list<std::vector<unsigned char>> parts)
{
    std::vector<unsigned char> out;
    for (const auto &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

} // namespace

// One record written out byte for byte from the layout table, every field a
// value of its own and every byte no reader may read 0xEE: a reader at a wrong
// offset reads a neighbour's value or 0xEE. The fields are then read through
// the readers the programs use.
TEST(TlmRecord, GoldenRecordReadFieldByField)
{
    const std::vector<unsigned char> d = {
        0x02,                                           //  0 rec_kind: data
        0xEE,                                           //  1 not read
        0x05,                                           //  2 rec_vcid
        0xEE, 0xEE, 0xEE, 0xEE, 0xEE,                   //  3 not read
        0x00, 0x00, 0x00, 0x54,                         //  8 rec_length: 84 bytes follow
        0xEE, 0xEE,                                     // 12 not read
        0x20, 0x06, 0x02, 0x45, 0x12, 0x34, 0x56, 0x78, 0x90, // 14 rec_time 2006 day 245 12:34:56.7890
        0xEE,                                           // 23 not read
        0x40,                                           // 24 rec_band
        0xEE, 0xEE, 0xEE,                               // 25 not read
        0x03,                                           // 28 rec_brt
        0x01, 0x23, 0x45, 0x67, 0x89,                   // 29 rec_passno
        0xEE,                                           // 34 not read
        0x07,                                           // 35 rec_ant
        0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, // 36 not read (15 bytes)
        0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE,
        0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6,             // 51 aux_time
        0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, // 57 not read (11 bytes)
        0xEE, 0xEE, 0xEE,
        0x20, 0x06, 0x02, 0x46, 0x23, 0x59, 0x58, 0x99, // 68 rec_grt 2006 day 246 23:59:58.99
        0x0D, 0xC4,                                     // 76 packet id: secondary header, APID 0x5C4
        0x9A, 0x2B,                                     // 78 flags 2 (last segment), count 0x1A2B
        0x00, 0x0D,                                     // 80 data length field: 20-byte packet
        0xB1, 0xB2, 0xB3, 0xB4,                         // 82 first four data bytes
        0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9,
    };
    ASSERT_EQ(d.size(), 96u);

    prog::rec::Walk w(d);
    prog::rec::Record r;
    ASSERT_EQ(w.peek_kind(), prog::rec::KIND_DATA);
    ASSERT_TRUE(w.next(r));
    EXPECT_EQ(r.kind(), 0x02);
    EXPECT_EQ(r.vcid(), 0x05);
    EXPECT_EQ(r.length(), 84u);
    EXPECT_EQ(r.size(), 96u);
    const auto field = [&r](std::size_t off, std::size_t n) {
        std::vector<unsigned> v;
        for (std::size_t i = 0; i < n; ++i)
            v.push_back(r.at(off + i));
        return v;
    };
    EXPECT_EQ(field(prog::rec::OFF_TIME, prog::rec::TIME_LEN),
              (std::vector<unsigned>{0x20, 0x06, 0x02, 0x45, 0x12, 0x34, 0x56, 0x78, 0x90}));
    EXPECT_EQ(r.at(prog::rec::OFF_BAND), 0x40);
    EXPECT_EQ(r.at(prog::rec::OFF_BRT), 0x03);
    EXPECT_EQ(field(prog::rec::OFF_PASSNO, prog::rec::PASSNO_LEN), (std::vector<unsigned>{0x01, 0x23, 0x45, 0x67, 0x89}));
    EXPECT_EQ(r.at(prog::rec::OFF_ANT), 0x07);
    EXPECT_EQ(field(prog::rec::OFF_AUXTIME, prog::rec::AUXTIME_LEN),
              (std::vector<unsigned>{0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6}));
    EXPECT_EQ(field(prog::rec::OFF_GRT, prog::rec::GRT_LEN),
              (std::vector<unsigned>{0x20, 0x06, 0x02, 0x46, 0x23, 0x59, 0x58, 0x99}));
    EXPECT_EQ(r.apid(), 0x5C4u);
    EXPECT_EQ(r.seq_flags(), 2u);
    EXPECT_EQ(r.seq_count(), 0x1A2Bu);
    EXPECT_EQ(r.packet_len(), 20u);
    ASSERT_EQ(r.packet().size(), 20u);
    EXPECT_EQ(r.packet().front(), 0x0D);
    EXPECT_EQ(r.packet().back(), 0xC9);
    EXPECT_EQ(field(prog::rec::OFF_UNIT + prog::rec::PKT_SECHDR, 4), (std::vector<unsigned>{0xB1, 0xB2, 0xB3, 0xB4}));
    EXPECT_FALSE(w.next(r)); // the walk ends with the delivery
}

// Mission-data and memory-dump fields, at their packet offsets.
TEST(TlmRecord, GoldenPacketFamilyFields)
{
    // A data record whose 72-byte packet carries the family fields; every
    // other byte 0xEE. 64 bytes of annotations and the packet follow the
    // header: rec_length 136 (0x88).
    std::vector<unsigned char> d(76, 0xEE);
    d[0] = 0x02;
    d[8] = 0x00;
    d[9] = 0x00;
    d[10] = 0x00;
    d[11] = 0x88;
    std::vector<unsigned char> pkt(72, 0xEE);
    pkt[26] = 0x12; // mid
    pkt[27] = 0x34;
    pkt[28] = 0x80; // msf 2
    pkt[34] = 0x40; // ssf 1
    pkt[70] = 0xAB; // rid
    pkt[71] = 0xCD;
    pkt[9] = 0x3C;  // dump memory identifier
    pkt[12] = 0xC5; // dump sequence flags 0xC0
    pkt[19] = 0xE7; // dump data mark
    d.insert(d.end(), pkt.begin(), pkt.end());

    prog::rec::Walk w(d);
    prog::rec::Record r;
    ASSERT_TRUE(w.next(r));
    EXPECT_EQ(r.md_mid(), 0x1234u);
    EXPECT_EQ(r.md_msf(), 2u);
    EXPECT_EQ(r.md_ssf(), 1u);
    EXPECT_EQ(r.md_rid(), 0xABCDu);
    EXPECT_EQ(r.pkt(prog::rec::PKT_DUMP_MEMID), 0x3C);
    EXPECT_EQ(r.pkt(prog::rec::PKT_DUMP_SEQ) & 0xC0, 0xC0);
    EXPECT_EQ(r.pkt(prog::rec::PKT_DUMP_MARK) >> 4, 0xE);
    // The same bytes at their record offsets, as the table gives them.
    EXPECT_EQ(r.at(102), 0x12);
    EXPECT_EQ(r.at(104), 0x80);
    EXPECT_EQ(r.at(110), 0x40);
    EXPECT_EQ(r.at(146), 0xAB);
    EXPECT_EQ(r.at(85), 0x3C);
    EXPECT_EQ(r.at(88), 0xC5);
    EXPECT_EQ(r.at(95), 0xE7);
}

TEST(TlmRecord, FieldsOfOneRecord)
{
    auto d = record(0x5C4, 128);
    prog::rec::Walk w(d);
    prog::rec::Record r;
    ASSERT_EQ(w.peek_kind(), prog::rec::KIND_DATA);
    ASSERT_TRUE(w.next(r));
    EXPECT_EQ(r.apid(), 0x5C4u);
    EXPECT_EQ(r.seq_flags(), 3u);
    EXPECT_EQ(r.seq_count(), 0x1A2Bu);
    EXPECT_EQ(r.packet_len(), 128u);
    EXPECT_EQ(r.packet().size(), 128u);
    EXPECT_EQ(r.length(), d.size() - 12);
    EXPECT_EQ(r.at(prog::rec::OFF_TIME), 0x20);
    EXPECT_EQ(r.at(prog::rec::OFF_TIME + 3), 0x45);
    EXPECT_FALSE(w.next(r));
    EXPECT_EQ(w.peek_kind(), 0);
}

TEST(TlmRecord, NextRecordFollowsRecLengthNotPacketLength)
{
    auto a = record(0x420, 20);
    a[prog::rec::OFF_UNIT + 5] = 0xFF; // packet claims far more than the record holds
    auto d = cat({a, record(0x5C6, 30)});
    prog::rec::Walk w(d);
    prog::rec::Record r;
    ASSERT_TRUE(w.next(r));
    EXPECT_EQ(r.packet().size(), 20u); // cut at the end of its record
    ASSERT_TRUE(w.next(r));
    EXPECT_EQ(r.offset(), a.size());
    EXPECT_EQ(r.apid(), 0x5C6u);
}

TEST(TlmRecord, FirstAndLastMarkersAreSeenByKind)
{
    for (unsigned char kind : {prog::rec::KIND_FIRST, prog::rec::KIND_LAST}) {
        std::vector<unsigned char> d(12, 0);
        d[0] = kind;
        prog::rec::Walk w(d);
        EXPECT_EQ(w.peek_kind(), kind);
    }
}

TEST(TlmRecord, WalkStopsAfterSixteenRecords)
{
    std::vector<unsigned char> d;
    for (int i = 0; i < 17; ++i) {
        auto r = record(0x5C4, 16);
        d.insert(d.end(), r.begin(), r.end());
    }
    prog::rec::Walk w(d);
    prog::rec::Record r;
    int n = 0;
    while (w.peek_kind() == prog::rec::KIND_DATA && w.next(r))
        ++n;
    EXPECT_EQ(n, 16);
    EXPECT_EQ(w.peek_kind(), 0);
}

TEST(TlmRecord, LengthRunningPastTheDeliveryEndsTheWalk)
{
    // rec_length beyond the delivered bytes, and a header cut short
    auto a = record(0x5C4, 40);
    a[prog::rec::OFF_LENGTH] = 0x7F;
    prog::rec::Walk w1(a);
    prog::rec::Record r;
    EXPECT_EQ(w1.peek_kind(), prog::rec::KIND_DATA);
    EXPECT_FALSE(w1.next(r));

    std::vector<unsigned char> cut = {prog::rec::KIND_DATA, 0, 1, 0, 0};
    prog::rec::Walk w2(cut);
    EXPECT_FALSE(w2.next(r));

    // a record too short to hold a packet header reads zeros, never past its end
    auto s = record(0x5C4, 0);
    prog::rec::Walk w3(s);
    ASSERT_TRUE(w3.next(r));
    EXPECT_EQ(r.apid(), 0u);
    EXPECT_EQ(r.packet().size(), 0u);
}
