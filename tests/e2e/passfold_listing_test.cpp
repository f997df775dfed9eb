// passfold end to end: the listing, the acceptance rules in a whole run, the
// one S-band file, the run log and the monitor feed; the frame services with
// an open-ended request; memory dumps and an S-band directory that cannot be
// written.
#include "passfold_fixture.h"

#include <cstdint>

namespace {

using wr::text;

const std::string summary_packet =
    "ZAK_tlm_open: sat 33, mode 2, type 2, ant 1, band 64, cpntype 1, vc [0,0], pc [0,0,0,0]\n";

zt::Bytes rec(const std::string &time, const zt::Bytes &pkt, unsigned char vcid = 1)
{
    return zt::record({.vcid = vcid, .time = time}, pkt);
}

zt::Bytes pkt(unsigned apid, unsigned count)
{
    return zt::packet({.apid = apid, .count = count, .length = 32});
}

// elapsed_seconds of a packet against a start time of 10:09, as logged.
std::uint32_t since_1009(int h, int m, int s)
{
    return static_cast<std::uint32_t>(h * 3600 + m * 60 + s - 36540);
}

std::string log_line(const char *label, int h, int m, int s, unsigned seq, unsigned vcid, int whole,
                     int written, std::uint32_t elapsed)
{
    char line[120];
    std::snprintf(line, sizeof line, "%s\t%02d %02d %02d %5u 0 0 %u %d %d %u\n", label, h, m, s, seq,
                  vcid, whole, written, elapsed);
    return line;
}

TEST(PassfoldListing, RowsAcceptanceOneFileLogAndMonitor)
{
    const zt::Bytes s1 = pkt(0x5C4, 100);
    zt::Bytes s2_cut = pkt(0x5C6, 100);  // length field claims 263 bytes, the record holds 32
    s2_cut[4] = 0x01;
    s2_cut[5] = 0x00;
    const zt::Bytes s1_101 = pkt(0x5C4, 101), s1_102 = pkt(0x5C4, 102), hk1 = pkt(0x420, 9),
                    qel = pkt(0x542, 4), md = zt::md_packet({.apid = 0x1CA, .count = 3}),
                    other = pkt(0x321, 1), s3 = pkt(0x5C8, 5), mdp = pkt(0x5C2, 6), hk2 = pkt(0x428, 1),
                    hk3 = pkt(0x440, 2), never = pkt(0x5C4, 200);
    const std::vector<zt::Bytes> records{
        // first delivery: 16 records
        rec("2006/234 12:34:56.7890", s1),          // 1 accepted, names the file
        rec("2006/234 12:34:57.0000", s1),          // 2 repeat
        rec("2006/234 12:35:00.0000", s2_cut),      // 3 accepted, dropped: not whole
        rec("2006/234 10:00:00.0000", s1_101, 0),   // 4 wrong channel
        rec("2006/234 10:15:07.0000", s1_101),      // 5 accepted
        rec("2006/234 11:32:07.0000", s1_102),      // 6 end minute: not filed
        rec("2006/234 11:33:00.0000", s1_102),      // 7 repeat of the end-minute packet
        rec("2006/234 11:40:00.0000", hk1, 0),      // 8 housekeeping from channel 0
        rec("2006/234 11:40:01.0000", hk1, 1),      // 9 wrong channel
        rec("2006/234 11:40:02.0000", hk1, 0),      // 10 repeated housekeeping: filed again
        rec("2006/234 11:41:00.0000", qel),         // 11 accepted
        rec("2006/234 11:41:01.0000", qel, 0),      // 12 wrong channel
        rec("2006/234 11:42:00.0000", md),          // 13 mission data: listed only
        rec("2006/234 11:43:00.0000", other),       // 14 unknown
        rec("2006/235 00:00:01.0000", s3),          // 15 after midnight: same file
        rec("2006/235 00:00:02.0000", mdp),         // 16 accepted
        // second delivery
        rec("2006/235 00:00:03.0000", hk2, 0),      // 17
        rec("2006/235 00:00:04.0000", hk3, 0),      // 18
        zt::marker(4),                               // "Received last data"
        rec("2006/235 00:00:05.0000", never),       // not read
    };
    // A log left by an earlier run with the same start time is recreated.
    zt::TempDir logs;
    const std::string log_path = logs.prefix() + "20010827_1009.log";
    zt::write_file(log_path, "an earlier run\n");
    auto run = wr::run({.program = "passfold",
                        .records = records,
                        .sim_args = {"--no-markers"},
                        .stdin_text = zt::dialogue_text({.start = "20010827100900", .end = "20010827113200"}),
                        .env = {{"ZAKN_LOG", logs.prefix()}}});
    const auto &env = *run->env;
    const auto &out = run->res.out;
    EXPECT_EQ(run->res.status, 0) << run->res.err;

    const auto rs = lt::rows(out);
    ASSERT_EQ(rs.size(), 18u) << out;
    EXPECT_EQ(rs[0].line,
              "00001 01/16 2006/0234 12:34:56:78:90   01   64   4 0000000001   01 2006/0234 12:34:56:78 "
              "000000000000 A5A5A5A5 05C4   STS1 0 (11:12, 32:34, 56)");
    EXPECT_EQ(rs[15].lead, "00001 16/16 ");
    EXPECT_EQ(rs[16].lead, "00002 01/16 ");
    EXPECT_EQ(rs[17].lead, "00002 02/16 ");
    EXPECT_EQ(rs[3].vcid, "  00 ");
    EXPECT_EQ(rs[12].key, "01CA");
    const std::vector<std::string> want_tails{
        "  STS1 0 (11:12, 32:34, 56)", "  STS1 0 (11:12, 32:34, 57)", "  STS2 0 (11:12, 32:35, 0)",
        "  STS1 0 (11:10, 32:0, 0)",   "  STS1 0 (11:10, 32:15, 7)",  "  STS1 1 (11:11, 32:32, 7)",
        "  STS1 0 (11:11, 32:33, 0)",  "  HK1 0 (11:11, 32:40, 0)",   "  HK1 0 (11:11, 32:40, 1)",
        "  HK1 0 (11:11, 32:40, 2)",   "  QEL 0 (11:11, 32:41, 0)",   "  QEL 0 (11:11, 32:41, 1)",
        "  MD 0 (11:11, 32:42, 0)",    "  ??? 0 (11:11, 32:43, 0)",   "  STS3 0 (11:0, 32:0, 1)",
        "  MDP 0 (11:0, 32:0, 2)",     "  HK2 0 (11:0, 32:0, 3)",     "  HK3 0 (11:0, 32:0, 4)",
    };
    EXPECT_EQ(lt::tails(rs), want_tails);

    // Trace lines before each row, the table header after each receive, the
    // walk's stop at the last-data record, the close request.
    EXPECT_EQ(out.rfind("Connected OK\n", 0), 0u);
    EXPECT_NE(out.find("  ====> \n\nStarting at 20010827100900,  ending at 20010827113200\n"
                       "receive PDU type  [0]\treceive length ["),
              std::string::npos);
    EXPECT_NE(out.find("]\n" + lt::table_header + "recv_data[lg] = 2\n"
                       "cpn_type = 1 && vcwk[0] = 5 && vcwk[1] = 196\n00001 01/16 "),
              std::string::npos);
    EXPECT_EQ(lt::count_of(out, "recv_data[lg] = 2\ncpn_type = 1 && vcwk[0] = "), 18u);
    EXPECT_EQ(lt::count_of(out, "]\n" + lt::table_header), 3u);  // two data deliveries, the close
    EXPECT_NE(out.find("  HK3 0 (11:0, 32:0, 4)\nReceived last data\nreceive PDU type  [9]\t"),
              std::string::npos);
    EXPECT_TRUE(out.ends_with("]\n" + lt::table_header + "Received connection close request \n")) << out;

    // One S-band file for the run, named by the first accepted packet.
    const std::string filed = text({s1, s1_101, hk1, hk1, qel, s3, mdp, hk2, hk3});
    EXPECT_EQ(run->files(env.sband), std::vector<std::string>{"20060822_1234567890"});
    EXPECT_EQ(run->file(env.sband, "20060822_1234567890"), filed);
    EXPECT_EQ(run->monitor(), filed);
    EXPECT_TRUE(run->files(env.dump).empty());
    EXPECT_TRUE(run->files(env.xband).empty());

    const std::string dropped = "Packet dropped: APID 05C6 claims 263 bytes, its record holds 32\n";
    EXPECT_EQ(zt::read_file(log_path),
              "\n\nStart 20010827100900\nEnd 20010827113200\nend_hour 11\nend_minute 32\n"
              "start_seconds 36540\n" +
                  log_line("STS1", 12, 34, 56, 100, 1, 1, 32, since_1009(12, 34, 56)) +
                  dropped +
                  log_line("STS1", 10, 15, 7, 101, 1, 1, 32, since_1009(10, 15, 7)) +
                  log_line("HK1", 11, 40, 0, 9, 0, 1, 32, since_1009(11, 40, 0)) +
                  log_line("HK1", 11, 40, 2, 9, 0, 1, 32, since_1009(11, 40, 2)) +
                  log_line("QEL", 11, 41, 0, 4, 1, 1, 32, since_1009(11, 41, 0)) +
                  log_line("STS3", 0, 0, 1, 5, 1, 1, 32, 4294930757u) +
                  log_line("MDP", 0, 0, 2, 6, 1, 1, 32, since_1009(0, 0, 2)) +
                  log_line("HK2", 0, 0, 3, 1, 0, 1, 32, since_1009(0, 0, 3)) +
                  log_line("HK3", 0, 0, 4, 2, 0, 1, 32, since_1009(0, 0, 4)));

    // No summary in the log; the file name on standard error once.
    EXPECT_EQ(run->res.err, "TLMPATH = " + env.envfile + "\nCompiled for VANT\n" + summary_packet +
                                "ZAKN_LOG = " + log_path + "\n" + "FILENAME = " + env.sband +
                                "20060822_1234567890\n" + dropped + "Received connection close request \nExiting\n");
}

TEST(PassfoldListing, VirtualChannelServiceOpenEnded)
{
    // Frames of the virtual-channel service: the VCID is the low 6 bits of
    // the frame's second byte. The second frame's first bytes read like an
    // STS1 packet header; under this service they are not one.
    auto frame = [](unsigned char b0, unsigned char b1) {
        zt::Bytes f(40, 0x11);
        f[0] = b0;
        f[1] = b1;
        return f;
    };
    const std::vector<zt::Bytes> records{
        rec("2006/245 12:00:01.0000", frame(0x00, 0xC5), 5),
        rec("2006/245 12:00:02.0000", frame(0x05, 0xC4), 1),
        rec("2006/245 12:00:03.0000", frame(0x00, 0x3F), 1),
    };
    zt::Dialogue d{.start = "20010827100900", .end = " ", .service = "2"};
    d.sel1 = {.vcid = 5, .vcid_mask = 63};
    auto run = wr::run({.program = "passfold", .records = records, .stdin_text = zt::dialogue_text(d)});
    const auto &env = *run->env;
    const auto &out = run->res.out;
    EXPECT_EQ(run->res.status, 0) << run->res.err;

    const auto rs = lt::rows(out);
    ASSERT_EQ(rs.size(), 3u) << out;
    const std::string far = "4294966768";  // an empty end time reads as -528
    EXPECT_EQ(rs[0].line.substr(0, 41), "00002 01/16 2006/0245 12:00:01:00:00 <05>");
    EXPECT_EQ(rs[0].key, "0500");
    EXPECT_EQ(rs[0].tail, "  ??? 0 (" + far + ":12, " + far + ":0, 1)");
    EXPECT_EQ(rs[1].vcid, "<04>");
    EXPECT_EQ(rs[1].key, "0400");
    EXPECT_EQ(rs[1].tail, "  ??? 0 (" + far + ":12, " + far + ":0, 2)");
    EXPECT_EQ(rs[2].vcid, "<3f>");
    EXPECT_EQ(rs[2].key, "3F00");
    EXPECT_NE(out.find("Received first data\n"), std::string::npos);
    EXPECT_NE(out.find("\n\nStarting at 20010827100900,  ending at \n"), std::string::npos);
    EXPECT_NE(out.find("recv_data[lg] = 2\ncpn_type = 2 && vcwk[0] = 5\n00002 01/16 "), std::string::npos);
    EXPECT_NE(out.find("recv_data[lg] = 2\ncpn_type = 2 && vcwk[0] = 63\n00002 03/16 "), std::string::npos);

    // Nothing filed, logged or forwarded.
    EXPECT_TRUE(run->files(env.sband).empty());
    EXPECT_EQ(run->monitor(), "");
    EXPECT_EQ(run->run_log(), "\n\nStart 20010827100900\nEnd \nend_hour " + far + "\nend_minute " + far +
                                  "\nstart_seconds 36540\n");
    EXPECT_NE(run->res.err.find("cpntype 2, vc [63,5], pc [0,0,0,0]\nZAKN_LOG = " + env.logs +
                                "20010827_1009.log\nSETTING VCID TO 0 : 05 \nSETTING VCID TO 0 : 04 \n"
                                "SETTING VCID TO 0 : 3f \nReceived connection close request \nExiting\n"),
              std::string::npos)
        << run->res.err;
}

TEST(PassfoldListing, DumpsAndAnSbandFileThatCannotBeOpened)
{
    auto dump = [](unsigned seq, bool mark = true) {
        return zt::dump_packet({.seq = seq, .memory_id = 2, .mark = mark});
    };
    const zt::Bytes d_orphan = dump(0x00), d_first = dump(0x40), d_mid = dump(0x00),
                    d_unmarked = dump(0x00, false), d_last = dump(0x80), d_whole = dump(0xC0);
    const std::vector<zt::Bytes> records{
        rec("2006/245 12:00:01.0000", d_orphan),        // no dump started yet: dropped
        rec("2006/245 12:00:02.0000", d_first),         // first dump file
        rec("2006/245 12:00:03.0000", d_mid),
        rec("2006/245 12:00:04.0000", d_unmarked),      // not dump data
        rec("2006/245 12:00:05.0000", pkt(0x5C4, 1)),   // accepted, no S-band file
        rec("2006/245 12:00:06.0000", d_last),
        rec("2006/245 12:00:07.0000", d_whole),         // second dump file
        rec("2006/245 12:00:08.0000", pkt(0x5C6, 1)),   // accepted, the open is tried again
    };
    auto run = wr::run({.program = "passfold",
                        .records = records,
                        .monitor = false,
                        .env = {{"SBAND_ARCHIVE", "/nonexistent/sband/"}}});
    const auto &env = *run->env;
    EXPECT_EQ(run->res.status, 3) << run->res.err;
    EXPECT_EQ(run->res.out.find("Connected OK"), std::string::npos);

    const std::vector<std::string> want_tails{
        " DMP 00 02  DMP 0 (13:12, 0:0, 1)", " DMP 40 02  DMP 0 (13:12, 0:0, 2)",
        " DMP 00 02  DMP 0 (13:12, 0:0, 3)", " DMP 00 02  DMP 0 (13:12, 0:0, 4)",
        "  STS1 0 (13:12, 0:0, 5)",          " DMP 80 02  DMP 0 (13:12, 0:0, 6)",
        " DMP C0 02  DMP 0 (13:12, 0:0, 7)", "  STS2 0 (13:12, 0:0, 8)",
    };
    EXPECT_EQ(lt::tails(lt::rows(run->res.out)), want_tails);

    EXPECT_EQ(run->files(env.dump), (std::vector<std::string>{"20060902_1200020000", "20060902_1200070000"}));
    EXPECT_EQ(run->file(env.dump, "20060902_1200020000"), text({d_first, d_mid, d_last}));
    EXPECT_EQ(run->file(env.dump, "20060902_1200070000"), text(d_whole));

    // Each accepted packet tries the S-band file and is logged as not written;
    // the run's end counts them.
    const std::string failures = "Run ended with output failures: 2 packets could not be filed; failed: S-band archive\n";
    const std::string sband = "FILENAME = /nonexistent/sband/";
    EXPECT_NE(run->res.err.find("Compiled for VANT\nGaugeview connect error (-"), std::string::npos);
    EXPECT_NE(run->res.err.find("\nFILENAME = " + env.dump + "20060902_1200020000\n" + sband +
                                "20060902_1200050000\nBad file open\nFILENAME = " + env.dump +
                                "20060902_1200070000\n" + sband + "20060902_1200080000\nBad file open\n" +
                                "Received connection close request \n" + failures + "Exiting\n"),
              std::string::npos)
        << run->res.err;
    const auto since_1234 = [](int s) { return static_cast<std::uint32_t>(12 * 3600 + s - 45240); };
    EXPECT_EQ(run->run_log(), "\n\nStart 20060902123456\nEnd 20060902130000\nend_hour 13\nend_minute 0\n"
                              "start_seconds 45240\n" +
                                  log_line("STS1", 12, 0, 5, 1, 1, 0, 0, since_1234(5)) +
                                  log_line("STS2", 12, 0, 8, 1, 1, 0, 0, since_1234(8)) + failures);
}

} // namespace
