// The record walk of one delivery as the programs print it.
#include "run/receive_loop.h"
#include "record/record_key.h"

#include <gtest/gtest.h>

#include "prog_fixture.h"

namespace {

std::vector<unsigned char> marker(unsigned char kind)
{
    std::vector<unsigned char> r(prog::rec::HDR_LEN + 4, 0);
    r[prog::rec::OFF_KIND] = kind;
    r[prog::rec::OFF_LENGTH + 3] = 4;
    return r;
}

struct Walked {
    std::vector<int> indexes;
    std::vector<unsigned> apids;
    std::string out, err;
};

Walked walk(const std::vector<std::vector<unsigned char>> &records, std::size_t zeros = 64)
{
    std::vector<unsigned char> d;
    for (const auto &r : records)
        d.insert(d.end(), r.begin(), r.end());
    d.resize(d.size() + zeros, 0);  // a cleared buffer after the records
    Walked w;
    prog::RunLog no_log;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    prog::walk_delivery(d, no_log, [&w](const prog::rec::Record &r, int index) {
        w.indexes.push_back(index);
        w.apids.push_back(r.apid());
    });
    w.err = testing::internal::GetCapturedStderr();
    w.out = testing::internal::GetCapturedStdout();
    return w;
}

TEST(RecordWalk, StopsAndMarkers)
{
    const auto sts = pf::PacketRecord(prog::rec::APID_STS1, 3, 1).bytes;
    const auto hk = pf::PacketRecord(prog::rec::APID_HK1, 3, 1, 100).bytes;
    auto odd = sts;
    odd[prog::rec::OFF_KIND] = 3;

    Walked first = walk({marker(prog::rec::KIND_FIRST), sts});
    EXPECT_EQ(first.out, "Received first data\n");
    EXPECT_TRUE(first.indexes.empty());

    Walked three = walk({sts, hk, sts});
    EXPECT_EQ(three.out, "");
    EXPECT_EQ(three.indexes, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(three.apids, (std::vector<unsigned>{0x5C4, 0x420, 0x5C4}));

    Walked last = walk({sts, marker(prog::rec::KIND_LAST), sts});
    EXPECT_EQ(last.out, "Received last data\n");
    EXPECT_EQ(last.indexes, std::vector<int>{0});

    Walked other = walk({sts, odd, sts});
    EXPECT_EQ(other.out, "");
    EXPECT_EQ(other.indexes, std::vector<int>{0});

    // never more than 16 records of one delivery
    std::vector<std::vector<unsigned char>> many(17, sts);
    Walked sixteen = walk(many);
    EXPECT_EQ(sixteen.indexes.size(), 16u);
    EXPECT_EQ(sixteen.indexes.back(), 15);

    EXPECT_EQ(sixteen.err, "");

    // a record whose length runs past the delivered bytes ends the walk, and
    // what it drops is named: the record and everything after it
    auto cut = hk;
    cut.resize(cut.size() - 10);
    Walked truncated = walk({sts, cut}, 0);
    EXPECT_EQ(truncated.indexes, std::vector<int>{0});
    EXPECT_EQ(truncated.err, "Record 02/16 runs past its delivery: " + std::to_string(cut.size()) +
                                 " bytes dropped\n");
    // so does one whose header is not all there
    Walked headless = walk({sts, sts, std::vector<unsigned char>(hk.begin(), hk.begin() + 7)}, 0);
    EXPECT_EQ(headless.indexes, (std::vector<int>{0, 1}));
    EXPECT_EQ(headless.err, "Record 03/16 runs past its delivery: 7 bytes dropped\n");
}

TEST(RecordWalk, KeyByService)
{
    pf::PacketRecord r(0x5C4, 3, 1, 32);
    r.bytes[prog::rec::OFF_VC_FRAME_VCID] = 0xC5;  // also the APID's low byte
    r.bytes[prog::rec::OFF_TF_FRAME_VCID] = 0x47;
    EXPECT_EQ(prog::vcwk_of(r.record(), prog::rec::CPN_PACKET).key(), 0x5C5u);
    EXPECT_EQ(prog::vcwk_of(r.record(), prog::rec::CPN_VC).key(), 0x0500u);
    EXPECT_EQ(prog::vcwk_of(r.record(), prog::rec::CPN_FRAME).key(), 0x0700u);
}

} // namespace
