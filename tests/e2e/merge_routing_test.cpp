// merge end to end: every row of the routing table with its line, counter,
// archive and forwarding; repeats; the run log; the monitor feed.
#include "whole_run.h"

namespace {

using wr::at;
using wr::rec;
using wr::text;

// Builds the part of a listing line that ends after the APID. `n` is the packet's place in the run
// from 1, and the printed slot wraps after 16: packet 16 shows 16/16, packet 17 shows 01/16.
std::string header(int n, int second, const char *apid)
{
    char h[120];
    std::snprintf(h, sizeof h, "Data [%02d/16] : [2006/0245 12:00:%02d:00:00] : VCID [01] : APID [%s]\t",
                  (n - 1) % 16 + 1, second, apid);
    return h;
}

TEST(MergeRouting, EveryRowRepeatsArchivesMonitorAndLog)
{
    auto sts = [](unsigned apid, unsigned count) {
        return zt::packet({.apid = apid, .count = count, .length = 32});
    };
    auto sc = [](unsigned apid, unsigned count) {
        return zt::packet({.apid = apid, .count = count, .length = 48});
    };
    // STS1 arrives with counts 5, 5, 6, 5. The second 5 is a repeat, so the counter stays at [1];
    // the last 5 follows a 6 and is accepted as [3], since a repeat is judged against the
    // preceding count and not against all earlier ones.
    const zt::Bytes s1a = sts(0x5C4, 5), s2 = sts(0x5C6, 7), s1b = sts(0x5C4, 6);
    // A length field that claims more than the record holds: named on
    // standard error and in the run log, neither counted, filed nor
    // forwarded; its line ends after the APID.
    zt::Bytes s3 = sts(0x5C8, 0);
    // Bytes 4 and 5 hold the packet length field, which is the data length less one. 0x0100 is
    // 256, and with that one and the 6-byte header the claim is 263 bytes against the 32 present.
    s3[4] = 0x01;
    s3[5] = 0x00;
    // Spacecraft packets are counted per APID: 0420 reaches [2] while 0428 and 0440 each stand at
    // [1].
    const zt::Bytes h1a = sc(0x420, 9), h2 = sc(0x428, 1), h3 = sc(0x440, 2), h1b = sc(0x420, 10),
                    qel = sc(0x542, 3), mdp = sc(0x5C2, 4);
    // The two MD APIDs share one counter and one file, so 01CB is listed as [2] and filed behind
    // 01CA.
    const zt::Bytes md1 = zt::md_packet({.apid = 0x1CA, .flags = 1, .count = 100, .mid = 7, .msf = 1, .ssf = 1});
    const zt::Bytes md2 = zt::md_packet({.apid = 0x1CB, .flags = 0, .count = 101, .mid = 7});
    const zt::Bytes dmp = zt::dump_packet({.seq = 0x40, .memory_id = 2});
    // Without the mark the packet still gets its DUMP DATA line, but it is neither filed nor
    // forwarded.
    const zt::Bytes unmarked = zt::dump_packet({.seq = 0x00, .memory_id = 2, .mark = false});
    const zt::Bytes other1 = zt::packet({.apid = 0x321, .length = 20});
    const zt::Bytes other2 = zt::packet({.apid = 0x7FF, .length = 20});

    const std::vector<zt::Bytes> packets{s1a, s1a, s2,  s1b, s1a, s3,  h1a, h2,       h3,     h1b,
                                         qel, qel, mdp, md1, md2, dmp, unmarked, other1, other2};
    std::vector<zt::Bytes> records;
    // Packet n of the list is stamped second n. This ties the expected headers to the file names:
    // md1 is 14th and names the X-band file 1200140000, dmp is 16th and names the dump file
    // 1200160000.
    for (std::size_t i = 0; i < packets.size(); ++i)
        records.push_back(rec(at(0, static_cast<int>(i) + 1), packets[i]));

    auto run = wr::run({.records = records});
    const auto &env = *run->env;
    EXPECT_EQ(run->res.status, 0) << run->res.err;

    const std::vector<std::string> want{
        header(1, 1, "05c4") + "[1] STS1 : LEN 0020 (32)\t0005 (5)\t",
        header(2, 2, "05c4") + "[1] STS1 : LEN 0020 (32)\t0005 (5)\t",   // repeat
        header(3, 3, "05c6") + "[1] STS2 : LEN 0020 (32)\t0007 (7)\t",
        header(4, 4, "05c4") + "[2] STS1 : LEN 0020 (32)\t0006 (6)\t",
        header(5, 5, "05c4") + "[3] STS1 : LEN 0020 (32)\t0005 (5)\t",   // A, B, A
        header(6, 6, "05c8"),
        header(7, 7, "0420") + "[1] S/C : LEN 0030 (48)\t0009 (9)",
        header(8, 8, "0428") + "[1] S/C : LEN 0030 (48)\t0001 (1)",
        header(9, 9, "0440") + "[1] S/C : LEN 0030 (48)\t0002 (2)",
        header(10, 10, "0420") + "[2] S/C : LEN 0030 (48)\t000A (10)",
        header(11, 11, "0542") + "[1] S/C : LEN 0030 (48)\t0003 (3)",
        header(12, 12, "0542") + "[2] S/C : LEN 0030 (48)\t0003 (3)",   // repeat, counted
        header(13, 13, "05c2") + "[1] S/C : LEN 0030 (48)\t0004 (4)",
        header(14, 14, "01ca") + "[1] MD : LEN 0400 (1024)\tCCSDS 01 0064 (100)\t",
        header(15, 15, "01cb") + "[2] MD : LEN 0400 (1024)\tCCSDS 00 0065 (101)\t",
        header(16, 16, "0320") + "DUMP DATA : LEN 0100 (256) SEQ [40] MEMORY ID [02]\t",
        header(17, 17, "0320") + "DUMP DATA : LEN 0100 (256) SEQ [00] MEMORY ID [02]\t",
        header(18, 18, "0321"),
        header(19, 19, "07ff"),
    };
    EXPECT_EQ(run->lines_with("Data ["), want);
    EXPECT_EQ(run->res.out.rfind("Connected OK\n", 0), 0u);
    EXPECT_NE(run->res.out.find("Received first data\n"), std::string::npos);
    // The received length is left open; only the text up to its bracket is pinned.
    EXPECT_NE(run->res.out.find("Received last data\nreceive PDU type  [9]\treceive length ["),
              std::string::npos);
    EXPECT_TRUE(run->res.out.ends_with("]\nReceived connection close request \n"));

    EXPECT_EQ(run->files(env.sband), std::vector<std::string>{"20060902_1200010000"});
    // Status and spacecraft packets share this file. The second s1a and the second qel are absent,
    // although the repeated qel did raise its counter to [2].
    EXPECT_EQ(run->file(env.sband, "20060902_1200010000"),
              text({s1a, s2, s1b, s1a, h1a, h2, h3, h1b, qel, mdp}));
    EXPECT_EQ(run->files(env.xband), std::vector<std::string>{"20060902_1200140000"});
    EXPECT_EQ(run->file(env.xband, "20060902_1200140000"), text({md1, md2}));
    EXPECT_EQ(run->files(env.dump), std::vector<std::string>{"20060902_1200160000"});
    EXPECT_EQ(run->file(env.dump, "20060902_1200160000"), text(dmp));

    // Forwarded: status and spacecraft packets, repeats included, and dump
    // data; in order, byte for byte, nothing else.
    EXPECT_EQ(run->monitor(),
              text({s1a, s1a, s2, s1b, s1a, h1a, h2, h3, h1b, qel, qel, mdp, dmp}));

    const std::string summary =
        "ZAK_tlm_open: sat 33, mode 2, type 2, ant 1, band 64, cpntype 1, vc [0,0], pc [0,0,0,0]\n";
    const std::string dropped = "Packet dropped: APID 05C8 claims 263 bytes, its record holds 32\n";
    // The last packet is the one at second 13, mdp, because X-band and dump packets do not move
    // that time. The X-band line carries the mid, msf and ssf of md1, and the dump file gets no
    // line in the run log.
    EXPECT_EQ(run->run_log(), summary + "First packet 2006/0245 12:00:01:00:00]\n" + dropped + env.xband +
                                  "20060902_1200140000 0007 1 1\n" +
                                  "Last packet 2006/0245-12:00:13:00:00\n");
    // Compared as a whole, so one extra or misplaced line fails. Each FILENAME line comes when its
    // file is opened: the dropped packet, sixth in the run, is therefore reported between the
    // S-band and X-band names.
    EXPECT_EQ(run->res.err, "TLMPATH = " + env.envfile + "\nCompiled for VANT\n" + summary +
                                "ZAKN_LOG = " + env.logs + "20060902_1234.log\n" +
                                "FILENAME = " + env.sband + "20060902_1200010000\n" + dropped +
                                "FILENAME = " + env.xband + "20060902_1200140000\n" +
                                "FILENAME = " + env.dump + "20060902_1200160000\n" +
                                "Received connection close request \nExiting\n");
}

} // namespace
