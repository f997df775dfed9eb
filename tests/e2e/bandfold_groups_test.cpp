// bandfold and bandfold_mid end to end: the listing with the mission-data
// tail, the grouping of mission data into X-band files by both editions, no
// run log and nothing sent to the status monitor; how a run ends.
#include "passfold_fixture.h"

namespace {

using wr::at;
using wr::rec;
using wr::text;

zt::Bytes md(unsigned flags, unsigned count, unsigned mid, unsigned msf = 0, unsigned ssf = 0,
             unsigned rid = 0, unsigned apid = 0x1CA)
{
    return zt::md_packet({.apid = apid, .flags = flags, .count = count, .length = 100, .mid = mid,
                          .msf = msf, .ssf = ssf, .rid = rid});
}

const std::string summary =
    "ZAK_tlm_open: sat 33, mode 2, type 2, ant 1, band 64, cpntype 1, vc [0,0], pc [0,0,0,0]\n";

// The listing from the first row on: "row:" and the row's tail for rows,
// other lines as they are (file-name lines and the blank lines before them),
// receive lines and table headers left out.
std::vector<std::string> listing(const std::string &out)
{
    std::vector<std::string> v;
    bool started = false;
    for (const auto &l : zt::split_lines(out)) {
        if (lt::is_row(l)) {
            started = true;
            v.push_back("row:" + lt::row_of(l).tail);
        } else if (started && l.rfind("receive PDU type", 0) != 0 && l + "\n" != lt::table_header) {
            v.push_back(l);
        }
    }
    return v;
}

// Groups: the same records through both editions.
struct Groups {
    std::vector<zt::Bytes> packets{
        md(0, 1, 0x11),              // 1 the run starts inside a group: file at once
        md(2, 2, 0x11),              // 2 last segment
        md(1, 3, 7, 1, 0, 1),        // 3 first segment with msf 1: new file
        md(0, 4, 7),                 // 4
        md(2, 5, 7),                 // 5
        md(1, 6, 7, 1, 0, 1),        // 6 same mid and rid: same file
        md(2, 7, 7),                 // 7
        md(1, 8, 7, 0, 3, 2),        // 8 same mid, other rid: first edition only
        md(2, 9, 7),                 // 9
        md(1, 10, 9, 2, 0, 2),       // 10 no start mark: no file
        md(2, 11, 9),                // 11
        md(3, 12, 9),                // 12 unsegmented after a last segment: new file
        md(3, 13, 9),                // 13 joins it
        zt::packet({.apid = 0x5C4, .count = 1, .length = 32}),  // 14 listed only
        md(1, 15, 7, 3, 3, 2, 0x1CB),  // 15 mid changed: new file
    };
    std::vector<zt::Bytes> records() const
    {
        std::vector<zt::Bytes> v;
        for (std::size_t i = 0; i < packets.size(); ++i)
            v.push_back(rec(at(0, static_cast<int>(i) + 1), packets[i]));
        return v;
    }
    std::string filed(std::initializer_list<int> numbers) const
    {
        std::vector<zt::Bytes> v;
        for (int n : numbers)
            v.push_back(packets[static_cast<std::size_t>(n - 1)]);
        return text(v);
    }
};

std::string tail(unsigned counter, unsigned count, unsigned flag)
{
    char t[40];
    std::snprintf(t, sizeof t, "row:%05u   MD %05u  %02X", counter, count, flag);
    return t;
}

void check_groups(const char *program, bool rid_splits)
{
    const Groups g;
    auto run = wr::run({.program = program, .records = g.records()});
    const auto &env = *run->env;
    EXPECT_EQ(run->res.status, 0) << run->res.err;
    const auto name = [&](int n) {
        char t[40];
        std::snprintf(t, sizeof t, "20060902_12000%d0000", n);
        return n < 10 ? std::string(t) : "20060902_1200" + std::to_string(n) + "0000";
    };
    const auto file_line = [&](int n, const char *rest) { return env.xband + name(n) + " " + rest; };

    std::vector<std::string> want{
        tail(1, 1, 0), "", file_line(1, "0011 0 0"), tail(2, 2, 2), tail(3, 3, 1), "",
        file_line(3, "0007 1 0"), tail(4, 4, 0), tail(5, 5, 2), tail(6, 6, 1), tail(7, 7, 2),
        tail(8, 8, 1)};
    if (rid_splits) {
        want.push_back("");
        want.push_back(file_line(8, "0007 0 3"));
    }
    for (const auto &l : {tail(9, 9, 2), tail(10, 10, 1), tail(11, 11, 2), tail(12, 12, 3), std::string(""),
                          file_line(12, "0009 0 0"), tail(13, 13, 3), std::string("row:"), tail(14, 15, 1),
                          std::string(""), file_line(15, "0007 3 3"), std::string("Received last data"),
                          std::string("Received connection close request ")})
        want.push_back(l);
    EXPECT_EQ(listing(run->res.out), want);

    const auto rs = lt::rows(run->res.out);
    ASSERT_EQ(rs.size(), 15u);
    EXPECT_EQ(rs[0].line, "00002 01/16 2006/0245 12:00:01:00:00   01   64   4 0000000001   01 "
                          "2006/0245 12:00:01:00 000000000000 00000000 01CA 00001   MD 00001  00");
    EXPECT_EQ(rs[14].key, "01CB");

    if (rid_splits) {
        EXPECT_EQ(run->files(env.xband), (std::vector<std::string>{name(1), name(3), name(8), name(12), name(15)}));
        EXPECT_EQ(run->file(env.xband, name(3)), g.filed({3, 4, 5, 6, 7}));
        EXPECT_EQ(run->file(env.xband, name(8)), g.filed({8, 9, 10, 11}));
    } else {
        EXPECT_EQ(run->files(env.xband), (std::vector<std::string>{name(1), name(3), name(12), name(15)}));
        EXPECT_EQ(run->file(env.xband, name(3)), g.filed({3, 4, 5, 6, 7, 8, 9, 10, 11}));
    }
    EXPECT_EQ(run->file(env.xband, name(1)), g.filed({1, 2}));
    EXPECT_EQ(run->file(env.xband, name(12)), g.filed({12, 13}));
    EXPECT_EQ(run->file(env.xband, name(15)), g.filed({15}));

    // No run log, nothing else filed, the monitor link made but unused.
    EXPECT_EQ(run->res.out.rfind("Connected OK\n", 0), 0u);
    EXPECT_EQ(run->monitor(), "");
    EXPECT_TRUE(run->files(env.logs).empty());
    EXPECT_TRUE(run->files(env.sband).empty());
    EXPECT_EQ(run->res.out.find("Starting at"), std::string::npos);
    EXPECT_EQ(run->res.out.find("recv_data"), std::string::npos);
    std::string files;
    for (int n : rid_splits ? std::vector<int>{1, 3, 8, 12, 15} : std::vector<int>{1, 3, 12, 15})
        files += "FILENAME = " + env.xband + name(n) + "\n";
    EXPECT_EQ(run->res.err, "TLMPATH = " + env.envfile + "\nCompiled for VANT\n" + summary + files +
                                "Received connection close request \nExiting\n");
}

TEST(BandfoldGroups, FirstEditionSplitsByMidAndRid)
{
    check_groups("bandfold", true);
}

TEST(BandfoldGroups, SecondEditionSplitsByMidOnly)
{
    check_groups("bandfold_mid", false);
}

TEST(BandfoldGroups, GroupWithoutStartMarkBeforeAnyFile)
{
    // A first segment without the start mark opens nothing; with no file open
    // yet, its group is listed but not written. Every mission-data packet is
    // counted.
    const zt::Bytes m4 = md(1, 4, 6, 1, 0), m5 = md(2, 5, 6);
    const std::vector<zt::Bytes> records{
        rec(at(0, 1), md(1, 1, 5, 0, 2)), rec(at(0, 2), md(0, 2, 5)), rec(at(0, 3), md(2, 3, 5)),
        rec(at(0, 4), m4),                rec(at(0, 5), m5),
    };
    auto run = wr::run({.program = "bandfold", .records = records, .monitor = false});
    const auto &env = *run->env;
    EXPECT_EQ(run->res.status, 0) << run->res.err;
    const std::vector<std::string> want{
        tail(1, 1, 1), tail(2, 2, 0), tail(3, 3, 2), tail(4, 4, 1), "",
        env.xband + "20060902_1200040000 0006 1 0", tail(5, 5, 2), "Received last data",
        "Received connection close request "};
    EXPECT_EQ(listing(run->res.out), want);
    EXPECT_EQ(run->files(env.xband), std::vector<std::string>{"20060902_1200040000"});
    EXPECT_EQ(run->file(env.xband, "20060902_1200040000"), text({m4, m5}));
    EXPECT_NE(run->res.err.find("Compiled for VANT\nGaugeview connect error (-"), std::string::npos);
}

TEST(BandfoldExit, OpenFails)
{
    auto run = wr::run({.program = "bandfold", .monitor = false, .server = false, .unset_env = {"TLMPATH"}});
    EXPECT_EQ(run->res.status, 255);
    EXPECT_EQ(run->res.err, "TLMPATH = \nCompiled for VANT\nGaugeview connect error (-6)\n" + summary +
                                "ZAK_tlm_open() Error [-10010, ZAKN environment definition file]\t")
        << run->res.err;
    EXPECT_TRUE(run->files(run->env->logs).empty());
}

TEST(BandfoldExit, ReceiveFailsWithoutRunLog)
{
    std::vector<zt::Bytes> records;
    for (int i = 0; i < 40; ++i)
        records.push_back(rec(at(0, i), md(3, static_cast<unsigned>(i), 1)));
    auto run = wr::run({.program = "bandfold_mid", .records = records, .sim_args = {"--drop-after", "2"}});
    EXPECT_EQ(run->res.status, 2);
    EXPECT_TRUE(run->res.err.ends_with("ZAK_tlm_recv() Error [-10009, Server side close]\n")) << run->res.err;
    EXPECT_TRUE(run->files(run->env->logs).empty());
    // The mission data received before is in its file, flushed by the exit.
    const auto names = run->files(run->env->xband);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(zt::split_packets(run->env->xband + names[0]).size(), lt::rows(run->res.out).size());
}

} // namespace
