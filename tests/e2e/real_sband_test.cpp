// real end to end: one S-band file holds the whole run, however many status
// packets it brings; a spacecraft packet that starts it writes the dash form
// of the "First packet" line; names longer than 255 characters are used
// whole.
#include "whole_run.h"

#include <filesystem>

namespace {

TEST(RealSband, OneFileForTheWholeRunUnderALongName)
{
    // A directory whose path with the 19-character file name is well past 255
    // characters, for the archive and the run log.
    zt::TempDir top;
    const std::string deep = top.prefix() + std::string(100, 'a') + "/" + std::string(100, 'b') + "/" +
                             std::string(100, 'c') + "/";
    std::filesystem::create_directories(deep);
    ASSERT_GT(deep.size() + 19, 300u);

    const zt::Bytes hk = zt::packet({.apid = 0x440, .count = 1, .length = 24});
    std::vector<zt::Bytes> records{wr::rec(wr::at(0, 0), hk)};
    std::vector<zt::Bytes> filed{hk};
    for (int i = 1; i <= 5402; ++i) {
        const int s = i / 16;
        const zt::Bytes p = zt::packet({.apid = 0x5C4, .count = static_cast<unsigned>(i), .length = 16});
        records.push_back(wr::rec(wr::at(s / 60, s % 60, (i % 16) * 625), p));
        filed.push_back(p);
    }
    auto run = wr::run({.program = "real",
                        .records = records,
                        .stdin_text = zt::dialogue_text({.older = true}),
                        .monitor = false,
                        .env = {{"SBAND_ARCHIVE", deep}, {"ZAKN_LOG", deep}}});
    ASSERT_EQ(run->res.status, 0) << run->res.err;

    const std::string log_name = "20060902_1234.log", sband_name = "20060902_1200000000";
    EXPECT_EQ(zt::list_dir(deep), (std::vector<std::string>{sband_name, log_name}));
    EXPECT_EQ(zt::split_packets(deep + sband_name), filed);
    EXPECT_NE(run->res.err.find("ZAKN_LOG = " + deep + log_name + "\nFILENAME = " + deep + sband_name + "\n"),
              std::string::npos)
        << run->res.err;
    EXPECT_EQ(zt::read_file(deep + log_name),
              "ZAK_tlm_open: sat 33, mode 2, type 2, ant 1, band 64, cpntype 1, vc [63,0], pc [0,0,0,0]\n"
              "First packet 2006/0245-12:00:00:00:00\n"
              "Last packet 2006/0245-12:05:37:62:50\n\n");

    // sts_count runs on past 5400.
    const auto lines = run->lines_with("Data [");
    ASSERT_EQ(lines.size(), 5403u);
    EXPECT_TRUE(lines[0].ends_with("]\t[1] S/C : LEN 0018 (24)\t")) << lines[0];
    EXPECT_TRUE(lines[5400].ends_with("]\t[5400] STS1 : LEN 0010 (16)\t")) << lines[5400];
    EXPECT_TRUE(lines[5402].ends_with("]\t[5402] STS1 : LEN 0010 (16)\t")) << lines[5402];
}

} // namespace
