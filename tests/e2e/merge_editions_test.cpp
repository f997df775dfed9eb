// The editions of merge end to end: merge_brief, merge_seg, merge_hk.
#include "whole_run.h"

#include <algorithm>
#include <filesystem>

namespace {

using wr::rec;
using wr::text;

// name -> contents of every archive file of a run, by kind directory.
std::map<std::string, std::string> archives(const wr::Run &run)
{
    std::map<std::string, std::string> m;
    // The directory strings end in a slash, so parent_path() takes off just that slash and
    // filename() gives the kind. A key such as "sband/20060902_1200010000" holds no part of the
    // run's own path, so the maps of two runs can be compared with ==.
    for (const auto &dir : {run.env->sband, run.env->xband, run.env->dump})
        for (const auto &name : zt::list_dir(dir))
            m[std::filesystem::path(dir).parent_path().filename().string() + "/" + name] = zt::read_file(dir + name);
    return m;
}

// Both editions get the same generated pass, which the fixed seed ensures, and their archives()
// maps are compared: a difference in file names, in the split into files or in a single byte fails
// the test.
TEST(MergeEditions, BriefFilesTheSameArchivesAsMerge)
{
    const std::vector<std::string> pass{"--generate", "1500", "--seed", "11"};
    const std::string all_bands = zt::dialogue_text({.band = "3"});
    auto full = wr::run({.program = "merge", .sim_args = pass, .stdin_text = all_bands, .monitor = false});
    auto brief = wr::run({.program = "merge_brief", .sim_args = pass, .stdin_text = all_bands, .monitor = false});
    ASSERT_EQ(full->res.status, 0) << full->res.err;
    ASSERT_EQ(brief->res.status, 0) << brief->res.err;
    const auto a = archives(*full), b = archives(*brief);
    // Without this check two runs that archived nothing would compare equal.
    EXPECT_GT(a.size(), 3u);
    EXPECT_EQ(a, b);
    // only the listing differs: no sequence count after the length
    const auto lines = brief->lines_with("Data [");
    ASSERT_EQ(lines.size(), full->lines_with("Data [").size());
    for (const auto &l : lines)
        if (l.find(" STS1 : LEN ") != std::string::npos) {
            // A line with a sequence count would end in ")" and a tab too, as in "0001 (1)", so
            // the number of tabs decides: one after the APID and one after the length make two,
            // and a count would add a third.
            EXPECT_TRUE(l.ends_with(")\t") && std::count(l.begin(), l.end(), '\t') == 2) << l;
            break;
        }
}

// m3 changes the mid from 0x21 to 0x22 with msf and ssf 0, and stays in the file that m1 opened.
// m5 keeps mid 0x22 but carries msf 3 and ssf 1, and opens the second file, named after its time,
// 12:00:05.
TEST(MergeEditions, SegKeepsAChangedMidInOneFile)
{
    auto md = [](unsigned flags, unsigned count, unsigned mid, unsigned msf = 0, unsigned ssf = 0) {
        return zt::md_packet({.apid = 0x1CB, .flags = flags, .count = count, .length = 100, .mid = mid,
                              .msf = msf, .ssf = ssf});
    };
    const zt::Bytes m1 = md(1, 1, 0x21, 1, 1), m2 = md(2, 2, 0x21), m3 = md(1, 3, 0x22), m4 = md(2, 4, 0x22),
                    m5 = md(1, 5, 0x22, 3, 1), s1 = zt::packet({.apid = 0x5C6, .count = 9, .length = 40}),
                    hk = zt::packet({.apid = 0x440, .count = 3, .length = 40});
    auto run = wr::run({.program = "merge_seg",
                        .records = {rec(wr::at(0, 1), m1), rec(wr::at(0, 2), m2), rec(wr::at(0, 3), m3),
                                    rec(wr::at(0, 4), m4), rec(wr::at(0, 5), m5), rec(wr::at(0, 6), s1),
                                    rec(wr::at(0, 7), hk)}});
    ASSERT_EQ(run->res.status, 0) << run->res.err;
    const auto &env = *run->env;
    EXPECT_EQ(run->files(env.xband), (std::vector<std::string>{"20060902_1200010000", "20060902_1200050000"}));
    EXPECT_EQ(run->file(env.xband, "20060902_1200010000"), text({m1, m2, m3, m4}));
    EXPECT_EQ(run->file(env.xband, "20060902_1200050000"), text(m5));
    // The figure after CCSDS is the flags argument, 1 2 1 2 1, and not the count, which runs from
    // 1 to 5.
    EXPECT_EQ(run->data_tails(), (std::vector<std::string>{
                               "MD LEN 0064 (100)\tCCSDS [01]\t", "MD LEN 0064 (100)\tCCSDS [02]\t",
                               "MD LEN 0064 (100)\tCCSDS [01]\t", "MD LEN 0064 (100)\tCCSDS [02]\t",
                               "MD LEN 0064 (100)\tCCSDS [01]\t", "[0] STS2 : LEN 0028 (40)\t",
                               "[1] S/C : LEN 0028 (40)\t"}));
    // The log is compared whole. Each X-band file has one line with the mid, msf and ssf of the
    // packet that opened it, so 0x22 appears with m5 and not with m3. "First packet" carries
    // 12:00:06, the time of the STS2 packet, although five MD packets came before it.
    EXPECT_EQ(run->run_log(),
              "ZAK_tlm_open: sat 33, mode 2, type 2, ant 1, band 64, cpntype 1, vc [0,0], pc [0,0,0,0]\n" +
                  env.xband + "20060902_1200010000 0021 1 1\n" + env.xband + "20060902_1200050000 0022 3 1\n" +
                  "First packet 2006/0245 12:00:06:00:00]\n" + "Last packet 2006/0245-12:00:07:00:00\n");
}

TEST(MergeEditions, HkKnowsNineApidsAndStartsCountsAtZero)
{
    const zt::Bytes s0 = zt::packet({.apid = 0x5C4, .count = 0, .length = 30}),
                    s1 = zt::packet({.apid = 0x5C4, .count = 1, .length = 30}),
                    qel = zt::packet({.apid = 0x542, .count = 4, .length = 30}),
                    mdp = zt::packet({.apid = 0x5C2, .count = 5, .length = 30}),
                    hk = zt::packet({.apid = 0x428, .count = 6, .length = 30});
    auto run = wr::run({.program = "merge_hk",
                        .records = {rec(wr::at(0, 1), s0), rec(wr::at(0, 2), qel), rec(wr::at(0, 3), s1),
                                    rec(wr::at(0, 4), mdp), rec(wr::at(0, 5), hk)}});
    ASSERT_EQ(run->res.status, 0) << run->res.err;
    // A first STS1 with count 0 is taken for a repeat: listed with [0],
    // forwarded, not archived. 0x542 and 0x5C2 are bare lines.
    EXPECT_EQ(run->data_tails(), (std::vector<std::string>{"[0] STS1 : LEN 001E (30)\t", "",
                                                      "[1] STS1 : LEN 001E (30)\t", "",
                                                      "[1] S/C : LEN 001E (30)\t"}));
    EXPECT_EQ(run->lines_with("Data [02/16]"),
              std::vector<std::string>{"Data [02/16] : [2006/0245 12:00:02:00:00] : VCID [01] : APID [0542]\t"});
    const auto &env = *run->env;
    EXPECT_EQ(run->files(env.sband), std::vector<std::string>{"20060902_1200010000"});
    // The file is named after 12:00:01, the time of s0, though s0 is not in it: the packet taken
    // for a repeat still opens the file, whose contents begin with s1 from 12:00:03.
    EXPECT_EQ(run->file(env.sband, "20060902_1200010000"), text({s1, hk}));
    EXPECT_EQ(run->monitor(), text({s0, s1, hk}));
}

} // namespace

namespace {

// One packet of each family goes through merge_old. The 36-byte open request shows that the older
// layout is in use: merge's own request has 44 bytes before its selectors, so 51 with one
// selector.
TEST(MergeEditions, OldOnTheOlderLibraryFilesAsMerge)
{
    const zt::Bytes s1 = zt::packet({.apid = 0x5C4, .count = 1, .length = 40}),
                    md = zt::md_packet({.apid = 0x1CA, .flags = 1, .count = 2, .mid = 4, .msf = 1, .ssf = 1}),
                    dmp = zt::dump_packet({.seq = 0xC0});
    const std::vector<zt::Bytes> records{wr::rec(wr::at(0, 1), s1), wr::rec(wr::at(0, 2), md),
                                         wr::rec(wr::at(0, 3), dmp)};
    // The older library reads ./SOCKFILE when TLMPATH is not set.
    auto run = wr::run({.program = "merge_old", .records = records, .unset_env = {"TLMPATH"},
                        .prepare = [](const zt::RunEnv &env) {
                            // The copy must be in place before the program starts, because TLMPATH
                            // is removed from its environment and this file stands in for it.
                            zt::write_file(env.dir().file("SOCKFILE"), zt::read_file(env.envfile));
                        }});
    ASSERT_EQ(run->res.status, 0) << run->res.err;
    EXPECT_EQ(run->res.err.rfind("TLMPATH = \n", 0), 0u);
    // the older request: one antenna and band, 29 + 7 bytes
    EXPECT_EQ(run->open_request().size(), 36u);
    EXPECT_EQ(archives(*run), (std::map<std::string, std::string>{{"sband/20060902_1200010000", wr::text(s1)},
                                                                   {"xband/20060902_1200020000", wr::text(md)},
                                                                   {"dump/20060902_1200030000", wr::text(dmp)}}));
    EXPECT_EQ(run->data_tails(), (std::vector<std::string>{"[1] STS1 : LEN 0028 (40)\t0001 (1)\t",
                                                      "[1] MD : LEN 0400 (1024)\tCCSDS 01 0002 (2)\t",
                                                      "DUMP DATA : LEN 0100 (256) SEQ [C0] MEMORY ID [01]\t"}));
    // The MD packet is archived but not forwarded; the status and dump packets go to both.
    EXPECT_EQ(run->monitor(), wr::text({s1, dmp}));
}

} // namespace
