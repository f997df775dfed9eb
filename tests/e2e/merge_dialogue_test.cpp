// merge end to end: the dialogue's answers as the server receives them in
// the open request.
#include "merge_fixture.h"

#include <array>

namespace {

using Time9 = std::array<unsigned char, 9>;
using Sel7 = std::array<unsigned char, 7>;

// The request control data merge sends: no pass number, start, end, by time
// range, 16 records, satellite 33, one antenna/band pair, the selectors.
zt::Bytes control(const Time9 &start, const Time9 &end, unsigned char ant, unsigned char band,
                  const std::vector<Sel7> &sels)
{
    zt::Bytes b(5, 0);
    b.insert(b.end(), start.begin(), start.end());
    b.insert(b.end(), end.begin(), end.end());
    b.insert(b.end(), {0x01, 0x10, 0x21, 0x01, ant, band});
    b.resize(b.size() + 14, 0);
    b.push_back(static_cast<unsigned char>(sels.size()));
    for (const auto &s : sels)
        b.insert(b.end(), s.begin(), s.end());
    return b;
}

const Time9 default_start{0x20, 0x01, 0x02, 0x39, 0x10, 0x09, 0x00, 0x00, 0x00};
const Time9 default_end{0x20, 0x01, 0x02, 0x39, 0x11, 0x32, 0x00, 0x00, 0x00};
const Time9 none{};

struct Case {
    const char *name;
    const char *answers;
    zt::Bytes control;
    std::vector<std::string> output;  // pieces of standard output, in order
};

void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

class MergeDialogue : public testing::TestWithParam<Case> {};

TEST_P(MergeDialogue, RequestAsTheServerReceivesIt)
{
    const Case &c = GetParam();
    // One frame on VCID 5 (frame header byte 1 = 0xC5) and one packet of an
    // APID that is not routed: no status packet in the run.
    zt::Bytes frame(32, 0x11);
    frame[1] = 0xC5;
    auto run = mt::run({.records = {mt::rec(mt::at(0, 1), frame),
                                    mt::rec(mt::at(0, 2), zt::packet({.apid = 0x123, .length = 20}))},
                        .stdin_text = c.answers});
    EXPECT_EQ(run->res.status, 0) << run->res.err;
    EXPECT_EQ(run->open_request(), c.control);
    std::size_t pos = 0;
    for (const auto &piece : c.output) {
        pos = run->res.out.find(piece, pos);
        ASSERT_NE(pos, std::string::npos) << "missing: " << piece << "\n" << run->res.out;
    }
    // nothing filed, nothing forwarded, and the all-zero last-packet line
    EXPECT_TRUE(run->files(run->env->sband).empty());
    EXPECT_EQ(run->monitor(), "");
    EXPECT_TRUE(run->run_log().ends_with("Last packet 0000/0000-00:00:00:00:00\n")) << run->run_log();
}

INSTANTIATE_TEST_SUITE_P(
    Answers, MergeDialogue,
    testing::Values(
        // Empty band: all bands. Default start, then the extra Enter; default
        // end; empty service: packet.
        Case{"DefaultsAndAllBands", "\n5\n\n\n\n\n63\n",
             control(default_start, default_end, 5, 241, {{0x10, 0, 0, 0, 0, 0, 0}}),
             {"DEFAULT START TIME\n", "DEFAULT END TIME\n",
              "Data [02/16] : [2006/0245 12:00:02:00:00] : VCID [01] : APID [0123]\t\n"}},
        // Upper bounds 1231 and 235959 pass; a blank end time is open-ended;
        // virtual channel 300 is sent as 44. Frames are listed by VCID.
        Case{"BoundsOpenEndedVirtualChannel", "2\n1\n20061231235959\n \n2\n300\n63\n",
             control({0x20, 0x06, 0x03, 0x65, 0x23, 0x59, 0x59, 0, 0}, none, 1, 128,
                     {{0x20, 63, 44, 0, 0, 0, 0}}),
             {"Data [01/16] : [2006/0245 12:00:01:00:00] : VCID [05]\n\n",
              "Data [02/16] : [2006/0245 12:00:02:00:00] : VCID ["}},
        // A fourteen-character end time leaves its newline: that is the
        // service answer (packet), and "2" answers the unused VCID mask.
        Case{"FourteenCharacterEndTime", "3\n1\n20060902123456\n20060902130000\n2\n",
             control({0x20, 0x06, 0x02, 0x45, 0x12, 0x34, 0x56, 0, 0},
                     {0x20, 0x06, 0x02, 0x45, 0x13, 0x00, 0x00, 0, 0}, 1, 241, {{0x10, 0, 0, 0, 0, 0, 0}}),
             {"CPN service (0:two packets 1:packet(*) 2:virtual channel 3:transfer frame) \n"
              "  ====> VCID mask ( 0x3f => 63 )\n  ====> "}},
        // Service 0: two selectors, in the order entered.
        Case{"TwoSelectors", "1\n2\n\n\n\n0\n2047\n2047\n1\n63\n1476\n2047\n300\n63\n",
             control(default_start, default_end, 2, 64,
                     {{0x10, 63, 1, 7, 255, 7, 255}, {0x10, 63, 44, 7, 255, 5, 196}}),
             {"No.2 VCID mask ( 0x3f => 63 )\n  ====> "}}),
    [](const testing::TestParamInfo<Case> &i) { return std::string(i.param.name); });

} // namespace
