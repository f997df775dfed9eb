// The telemetry record layout and the walk over one delivery.
#include "tlm_record.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A data record carrying a packet of the given APID with `data_len` bytes of
// packet data field (packet length data_len + 6).
std::vector<unsigned char> record(unsigned apid, std::size_t pkt_total, unsigned char kind = rec::KIND_DATA)
{
    std::vector<unsigned char> r(rec::OFF_UNIT + pkt_total, 0);
    r[rec::OFF_KIND] = kind;
    std::uint32_t len = static_cast<std::uint32_t>(r.size() - rec::HDR_LEN);
    r[rec::OFF_LENGTH] = static_cast<unsigned char>(len >> 24);
    r[rec::OFF_LENGTH + 1] = static_cast<unsigned char>(len >> 16);
    r[rec::OFF_LENGTH + 2] = static_cast<unsigned char>(len >> 8);
    r[rec::OFF_LENGTH + 3] = static_cast<unsigned char>(len);
    const unsigned char time[9] = {0x20, 0x06, 0x02, 0x45, 0x12, 0x34, 0x56, 0x78, 0x90};
    std::copy(std::begin(time), std::end(time), r.begin() + rec::OFF_TIME);
    if (pkt_total >= 6) {
        r[rec::OFF_UNIT] = static_cast<unsigned char>(0x08 | (apid >> 8));
        r[rec::OFF_UNIT + 1] = static_cast<unsigned char>(apid);
        r[rec::OFF_UNIT + 2] = 0xDA; // flags 3, count 0x1A2B
        r[rec::OFF_UNIT + 3] = 0x2B;
        unsigned field = static_cast<unsigned>(pkt_total - 7);
        r[rec::OFF_UNIT + 4] = static_cast<unsigned char>(field >> 8);
        r[rec::OFF_UNIT + 5] = static_cast<unsigned char>(field);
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

TEST(TlmRecord, FieldsOfOneRecord)
{
    auto d = record(0x5C4, 128);
    rec::Walk w(d);
    rec::Record r;
    ASSERT_EQ(w.peek_kind(), rec::KIND_DATA);
    ASSERT_TRUE(w.next(r));
    EXPECT_EQ(r.apid(), 0x5C4u);
    EXPECT_EQ(r.seq_flags(), 3u);
    EXPECT_EQ(r.seq_count(), 0x1A2Bu);
    EXPECT_EQ(r.packet_len(), 128u);
    EXPECT_EQ(r.packet().size(), 128u);
    EXPECT_EQ(r.length(), d.size() - 12);
    EXPECT_EQ(r.at(rec::OFF_TIME), 0x20);
    EXPECT_EQ(r.at(rec::OFF_TIME + 3), 0x45);
    EXPECT_FALSE(w.next(r));
    EXPECT_EQ(w.peek_kind(), 0);
}

TEST(TlmRecord, NextRecordFollowsRecLengthNotPacketLength)
{
    auto a = record(0x420, 20);
    a[rec::OFF_UNIT + 5] = 0xFF; // packet claims far more than the record holds
    auto d = cat({a, record(0x5C6, 30)});
    rec::Walk w(d);
    rec::Record r;
    ASSERT_TRUE(w.next(r));
    EXPECT_EQ(r.packet().size(), 20u); // cut at the end of its record
    ASSERT_TRUE(w.next(r));
    EXPECT_EQ(r.offset(), a.size());
    EXPECT_EQ(r.apid(), 0x5C6u);
}

TEST(TlmRecord, FirstAndLastMarkersAreSeenByKind)
{
    for (unsigned char kind : {rec::KIND_FIRST, rec::KIND_LAST}) {
        std::vector<unsigned char> d(12, 0);
        d[0] = kind;
        rec::Walk w(d);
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
    rec::Walk w(d);
    rec::Record r;
    int n = 0;
    while (w.peek_kind() == rec::KIND_DATA && w.next(r))
        ++n;
    EXPECT_EQ(n, 16);
    EXPECT_EQ(w.peek_kind(), 0);
}

TEST(TlmRecord, LengthRunningPastTheDeliveryEndsTheWalk)
{
    // rec_length beyond the delivered bytes, and a header cut short
    auto a = record(0x5C4, 40);
    a[rec::OFF_LENGTH] = 0x7F;
    rec::Walk w1(a);
    rec::Record r;
    EXPECT_EQ(w1.peek_kind(), rec::KIND_DATA);
    EXPECT_FALSE(w1.next(r));

    std::vector<unsigned char> cut = {rec::KIND_DATA, 0, 1, 0, 0};
    rec::Walk w2(cut);
    EXPECT_FALSE(w2.next(r));

    // a record too short to hold a packet header reads zeros, never past its end
    auto s = record(0x5C4, 0);
    rec::Walk w3(s);
    ASSERT_TRUE(w3.next(r));
    EXPECT_EQ(r.apid(), 0u);
    EXPECT_EQ(r.packet().size(), 0u);
}
