// merge and real end to end: the dialogue's answers as the server receives
// them in the open request (merge: the current library's request with its
// pair table; real: the older library's request with one antenna and band,
// an empty band meaning S-band, a line thrown away after the end time too,
// the whole selector for the packet service).
#include "whole_run.h"

#include <array>

namespace {

using Time9 = std::array<unsigned char, 9>;
using Sel7 = std::array<unsigned char, 7>;

// The request control data: no pass number, start, end, by time range, 16
// records, satellite 33, then the current request's pair table (one pair
// filled in) or the older request's one antenna and band, then the selectors.
zt::Bytes control(bool older, const Time9 &start, const Time9 &end, unsigned char ant, unsigned char band,
                  const std::vector<Sel7> &sels)
{
    zt::Bytes b(5, 0);
    b.insert(b.end(), start.begin(), start.end());
    b.insert(b.end(), end.begin(), end.end());
    b.insert(b.end(), {0x01, 0x10, 0x21});
    if (older) {
        b.insert(b.end(), {ant, band});
    } else {
        b.insert(b.end(), {0x01, ant, band});
        b.resize(b.size() + 14, 0);
    }
    b.push_back(static_cast<unsigned char>(sels.size()));
    for (const auto &s : sels)
        b.insert(b.end(), s.begin(), s.end());
    return b;
}
zt::Bytes merge_control(const Time9 &start, const Time9 &end, unsigned char ant, unsigned char band,
                        const std::vector<Sel7> &sels)
{
    return control(false, start, end, ant, band, sels);
}
zt::Bytes real_control(const Time9 &start, const Time9 &end, unsigned char ant, unsigned char band,
                       const std::vector<Sel7> &sels)
{
    return control(true, start, end, ant, band, sels);
}

const Time9 default_start{0x20, 0x01, 0x02, 0x39, 0x10, 0x09, 0x00, 0x00, 0x00};
const Time9 default_end{0x20, 0x01, 0x02, 0x39, 0x11, 0x32, 0x00, 0x00, 0x00};
const Time9 none{};

const std::string service_prompt =
    "CPN service (0:two packets 1:packet(*) 2:virtual channel 3:transfer frame) \n  ====> ";
const std::string real_banner = "Compiled for VANT\nConnected OK\nTelemetry band (1:S-BAND(*) 2:X-BAND 3:Allband)\n";

struct Case {
    const char *name;
    const char *program;
    const char *answers;
    zt::Bytes control;
    std::vector<std::string> output;  // pieces of standard output, in order
    std::string banner = {};          // what standard output begins with
    std::string summary = {};         // real: the request summary on standard error and in the run log
};

void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.program << " " << c.name;
}

class Dialogue : public testing::TestWithParam<Case> {};

TEST_P(Dialogue, RequestAsTheServerReceivesIt)
{
    const Case &c = GetParam();
    // One frame on VCID 5 (frame header byte 1 = 0xC5) and one packet of an
    // APID that is not routed: nothing is filed or forwarded.
    zt::Bytes frame(32, 0x11);
    frame[1] = 0xC5;
    auto run = wr::run({.program = c.program,
                        .records = {wr::rec(wr::at(0, 1), frame),
                                    wr::rec(wr::at(0, 2), zt::packet({.apid = 0x123, .length = 20}))},
                        .stdin_text = c.answers});
    ASSERT_EQ(run->res.status, 0) << run->res.err;
    EXPECT_EQ(run->open_request(), c.control);
    EXPECT_TRUE(run->res.out.starts_with(c.banner)) << run->res.out;
    std::size_t pos = 0;
    for (const auto &piece : c.output) {
        pos = run->res.out.find(piece, pos);
        ASSERT_NE(pos, std::string::npos) << "missing: " << piece << "\n" << run->res.out;
    }
    // nothing filed, nothing forwarded, and the all-zero last-packet line
    EXPECT_TRUE(run->files(run->env->sband).empty());
    EXPECT_EQ(run->monitor(), "");
    const std::string last = "Last packet 0000/0000-00:00:00:00:00\n";
    if (c.summary.empty()) {
        EXPECT_TRUE(run->run_log().ends_with(last)) << run->run_log();
    } else {
        EXPECT_EQ(run->res.err.find("Compiled for VANT"), std::string::npos);
        EXPECT_NE(run->res.err.find("\n" + c.summary + "ZAKN_LOG = "), std::string::npos) << run->res.err;
        EXPECT_EQ(run->run_log(), c.summary + last + "\n");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, Dialogue,
    testing::Values(
        // Empty band: all bands. Default start, then the extra Enter; default
        // end; empty service: packet.
        Case{"DefaultsAndAllBands", "merge", "\n5\n\n\n\n\n63\n",
             merge_control(default_start, default_end, 5, 241, {{0x10, 0, 0, 0, 0, 0, 0}}),
             {"DEFAULT START TIME\n", "DEFAULT END TIME\n",
              "Data [02/16] : [2006/0245 12:00:02:00:00] : VCID [01] : APID [0123]\t\n"}},
        // Upper bounds 1231 and 235959 pass; a blank end time is open-ended;
        // virtual channel 300 is sent as 44. Frames are listed by VCID.
        Case{"BoundsOpenEndedVirtualChannel", "merge", "2\n1\n20061231235959\n \n2\n300\n63\n",
             merge_control({0x20, 0x06, 0x03, 0x65, 0x23, 0x59, 0x59, 0, 0}, none, 1, 128,
                           {{0x20, 63, 44, 0, 0, 0, 0}}),
             {"Data [01/16] : [2006/0245 12:00:01:00:00] : VCID [05]\n\n",
              "Data [02/16] : [2006/0245 12:00:02:00:00] : VCID ["}},
        // A fourteen-character end time leaves its newline: that is the
        // service answer (packet), and "2" answers the unused VCID mask.
        Case{"FourteenCharacterEndTime", "merge", "3\n1\n20060902123456\n20060902130000\n2\n",
             merge_control({0x20, 0x06, 0x02, 0x45, 0x12, 0x34, 0x56, 0, 0},
                           {0x20, 0x06, 0x02, 0x45, 0x13, 0x00, 0x00, 0, 0}, 1, 241, {{0x10, 0, 0, 0, 0, 0, 0}}),
             {service_prompt + "VCID mask ( 0x3f => 63 )\n  ====> "}},
        // Service 0: two selectors, in the order entered.
        Case{"TwoSelectors", "merge", "1\n2\n\n\n\n0\n2047\n2047\n1\n63\n1476\n2047\n300\n63\n",
             merge_control(default_start, default_end, 2, 64,
                           {{0x10, 63, 1, 7, 255, 7, 255}, {0x10, 63, 44, 7, 255, 5, 196}}),
             {"No.2 VCID mask ( 0x3f => 63 )\n  ====> "}},
        // Empty band: S-band. After a fourteen-character end time the
        // thrown-away read takes its newline, so the next line answers the
        // service question. Frames are listed by VCID.
        Case{"EmptyBandFourteenCharacterEndTime", "real", "\n3\n20060827100900\n20060902130000\n2\n5\n63\n",
             real_control({0x20, 0x06, 0x02, 0x39, 0x10, 0x09, 0x00, 0, 0},
                          {0x20, 0x06, 0x02, 0x45, 0x13, 0x00, 0x00, 0, 0}, 3, 64, {{0x20, 63, 5, 0, 0, 0, 0}}),
             {service_prompt + "VCID (Binary)\n  ====> VCID mask ( 0x3f => 63 )\n  ====> ",
              "Data [01/16] : [2006/0245 12:00:01:00:00] : VCID [05]\n\n"},
             real_banner,
             "ZAK_tlm_open: sat 33, mode 2, type 2, ant 3, band 64, cpntype 2, vc [63,5], pc [0,0,0,0]\n"},
        // Defaults, each followed by the thrown-away line; an empty service
        // answer is the packet service, which asks the whole selector.
        Case{"DefaultsAndWholePacketSelector", "real", "1\n2\n\n\n\n\n\n1476\n2047\n1\n63\n",
             real_control(default_start, default_end, 2, 64, {{0x10, 63, 1, 7, 255, 5, 196}}),
             {"DEFAULT START TIME\n", "DEFAULT END TIME\n",
              service_prompt + "APID (Binary)\n  ====> APID mask ( 0x7ff => 2047 )\n"
                               "  ====> VCID (Binary)\n  ====> VCID mask ( 0x3f => 63 )\n  ====> ",
              "Data [02/16] : [2006/0245 12:00:02:00:00] : VCID [01] : APID [0123]\t\n"},
             real_banner,
             "ZAK_tlm_open: sat 33, mode 2, type 2, ant 2, band 64, cpntype 1, vc [63,1], pc [7,255,5,196]\n"},
        // A blank end time is open-ended; being short, it is followed by a
        // whole thrown-away line. Service 0: two selectors, in order.
        Case{"OpenEndedTwoSelectors", "real", "2\n1\n20060902123456\n \n\n0\n2047\n2047\n1\n63\n1476\n2047\n300\n63\n",
             real_control({0x20, 0x06, 0x02, 0x45, 0x12, 0x34, 0x56, 0, 0}, none, 1, 128,
                          {{0x10, 63, 1, 7, 255, 7, 255}, {0x10, 63, 44, 7, 255, 5, 196}}),
             {service_prompt + "No.1 APID (Binary)\n", "No.2 VCID mask ( 0x3f => 63 )\n  ====> "},
             real_banner,
             "ZAK_tlm_open: sat 33, mode 2, type 2, ant 1, band 128, cpntype 1, vc [63,44], pc [7,255,5,196]\n"}),
    [](const testing::TestParamInfo<Case> &i) { return std::string(i.param.program) + "_" + i.param.name; });

} // namespace
