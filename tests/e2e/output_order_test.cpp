// What a reader observes of the programs' output, whole runs: with standard
// output and standard error sent to one file, the lines of both interleave
// where they always did (a "FILENAME" line between a record's flushed head
// and its tail, the request summary before the dialogue held in standard
// output's buffer, the close request announced on both); and while a program
// waits for a server that has gone silent, the run log, the dump files, the
// monitor capture and the listing already hold everything flushed before.
#include <regex>

#include "fault_chain.h"

namespace {

struct Listing {
    const char *program;
    bool run_log;
    // The flushed head of a record that a "FILENAME" line follows, and the
    // start of the tail that comes after it.
    const char *head;
    const char *tail;
};

const Listing listings[] = {
    {"merge", true, R"(Data \[\d\d/16\] : \[[0-9/ :]+\] : VCID \[0[134]\] : APID \[0(5c4|1ca|1cb|320|420)\]\t)",
     R"(\[\d+\] (STS1|MD|S/C) : LEN |DUMP DATA : LEN )"},
    {"passfold", true, R"(\d{5} \d\d/16 [0-9/ :]+  0[13]   64   4 0000000001   01 [0-9A-F/ :]+ (05C4|0320) )",
     R"(  STS1 0 \(| DMP (40|C0) )"},
    {"bandfold", false, R"(\d{5} \d\d/16 [0-9/ :]+  04   128  12 0000000001   01 [0-9A-F/ :]+ 01C[AB] )",
     R"(\d{5}   MD \d{5}  0[0-3]$)"},
};

std::string shown_name(const Listing &l)
{
    return l.program;
}

class OutputOrder : public testing::TestWithParam<Listing> {};

// Runs a program through the shell with standard output and standard error
// into one file.
std::vector<std::string> both_into(const std::string &program, const std::string &in, const std::string &out)
{
    return {"-c", "exec \"$0\" <\"$1\" >\"$2\" 2>&1", zt::bin(program), in, out};
}

TEST_P(OutputOrder, StandardOutputAndErrorInOneFileInterleaveAsEver)
{
    const Listing &l = GetParam();
    zt::TempDir data;
    zt::Sim sim = zt::start_sim({"--generate", "3000", "--seed", "3"});
    zt::Sink sink = zt::start_sink(data.file("monitor.bin"), 10006, {"--once"});
    zt::RunEnv env(sim.port);
    const std::string in = data.file("dialogue"), out = data.file("out");
    zt::write_file(in, zt::dialogue_text(ft::all_bands()));
    const zt::Result r = zt::run("/bin/sh", both_into(l.program, in, out), env.options());
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string text = zt::read_file(out);

    // The summary and the log's name (standard error) come before the
    // dialogue that standard output still held in its buffer.
    std::string begin = "TLMPATH = " + env.envfile + "\nCompiled for VANT\n" +
                        "ZAK_tlm_open: sat 33, mode 2, type 2, ant 1, band 241, cpntype 1, vc [0,0], pc [0,0,0,0]\n";
    if (l.run_log)
        begin += "ZAKN_LOG = " + env.logs + "20060902_1234.log\n";
    begin += "Connected OK\nTelemetry band (1:S-BAND(*) 2:X-BAND 3:Allband)\n";
    EXPECT_TRUE(text.starts_with(begin)) << text.substr(0, begin.size() + 80);

    // Each file's "FILENAME" line sits between a record's flushed head and
    // the rest of its line.
    const std::regex head(std::string("^(") + l.head + ")FILENAME = ");
    const std::regex tail(std::string("^(") + l.tail + ")");
    const auto lines = zt::split_lines(text);
    std::size_t filenames = 0;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i].find("FILENAME = ") == std::string::npos)
            continue;
        ++filenames;
        EXPECT_TRUE(std::regex_search(lines[i], head)) << "line " << i << ": " << lines[i];
        EXPECT_TRUE(std::regex_search(lines[i + 1], tail)) << "line " << i + 1 << ": " << lines[i + 1];
    }
    const std::size_t files =
        zt::list_dir(env.sband).size() + zt::list_dir(env.xband).size() + zt::list_dir(env.dump).size();
    EXPECT_EQ(filenames, files);
    EXPECT_GT(files, 3u);

    // The close request on standard output (flushed), then on standard error.
    EXPECT_TRUE(text.ends_with("\nReceived connection close request \nReceived connection close request \nExiting\n"))
        << text.substr(text.size() - 200);
    sink.proc.wait();
}

INSTANTIATE_TEST_SUITE_P(Programs, OutputOrder, testing::ValuesIn(listings),
                         [](const testing::TestParamInfo<Listing> &i) { return shown_name(i.param); });

// At a wait: the server goes silent after 25 deliveries and the program
// keeps asking. While it waits, everything it flushed before is in place.
class SilentServer : public testing::TestWithParam<const char *> {};

TEST_P(SilentServer, AtTheWaitEverythingFlushedIsInPlace)
{
    const std::string program = GetParam();
    zt::TempDir data;
    const std::string list = data.file("packets.list"), pdus = data.file("sim.log");
    zt::Sim sim = zt::start_sim({"--generate", "3000", "--silent-after", "25", "--packet-list", list, "--log", pdus});
    const std::string capture = data.file("monitor.bin");
    zt::Sink sink = zt::start_sink(capture, 10006);
    zt::RunEnv env(sim.port);
    const std::string in = data.file("dialogue"), out = data.file("out");
    zt::write_file(in, zt::dialogue_text(ft::all_bands()));
    zt::Background prog("/bin/sh", both_into(program, in, out), env.options());

    // Waiting: data requests go on after the 25th delivery.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (zt::pdus_of(zt::read_sim_log(pdus), false, 5).size() < 28 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_GE(zt::pdus_of(zt::read_sim_log(pdus), false, 5).size(), 28u);

    const auto served = zt::read_packet_list(list);
    ASSERT_EQ(served.back().delivery, 25u);
    const ft::Expected want = ft::merge_filing(served);
    const auto logs = zt::list_dir(env.logs);
    ASSERT_EQ(logs.size(), 1u);
    const auto log_lines = zt::split_lines(zt::read_file(env.logs + logs[0]));
    const std::string text = zt::read_file(out);
    const auto sband = ft::filed(env.sband);

    // The dump files: every dump packet served (flushed after each).
    EXPECT_TRUE(ft::same_packets(ft::filed(env.dump), want.dump));
    std::size_t records = 0;
    if (program == "merge") {
        // The run log: the summary, the first S-band packet and one line per
        // X-band file, each flushed when written.
        const auto xband = zt::list_dir(env.xband);
        ASSERT_EQ(log_lines.size(), 2 + xband.size());
        EXPECT_TRUE(log_lines[0].starts_with("ZAK_tlm_open: "));
        EXPECT_TRUE(log_lines[1].starts_with("First packet 2006/0245 12:34:56:00:00]"));
        for (std::size_t i = 0; i < xband.size(); ++i)
            EXPECT_TRUE(log_lines[2 + i].starts_with(env.xband + xband[i] + " ")) << log_lines[2 + i];
        for (std::size_t p = text.find("Data ["); p != std::string::npos; p = text.find("Data [", p + 1))
            ++records;
    } else {
        // passfold: the header block, then a line per accepted packet (each
        // flushed), as many as the monitor got; its S-band file is buffered
        // and holds the first of them.
        ASSERT_GT(log_lines.size(), 7u);
        EXPECT_EQ(log_lines[2], "Start 20060902123456");
        for (std::size_t p = text.find("recv_data[lg] = 2"); p != std::string::npos;
             p = text.find("recv_data[lg] = 2", p + 1))
            ++records;
    }
    // The listing: every record served (its flushed head at least).
    EXPECT_EQ(records, served.size());
    // The monitor: every packet forwarded before the wait (the sink writes
    // what it reads; give it a moment).
    const std::size_t due = program == "merge" ? want.monitor.size() : log_lines.size() - 7;
    for (int i = 0; i < 50 && ft::packets_of_file(capture).size() < due; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto forwarded = ft::packets_of_file(capture);
    if (program == "merge")
        EXPECT_TRUE(ft::same_packets(forwarded, want.monitor));
    else
        EXPECT_EQ(forwarded.size(), due);
    EXPECT_TRUE(ft::packets_begin(sband, program == "merge" ? want.sband : forwarded));
    EXPECT_GT(forwarded.size(), 20u);

    prog.stop();
    sink.proc.stop();
}

INSTANTIATE_TEST_SUITE_P(Programs, SilentServer, testing::Values("merge", "passfold"),
                         [](const testing::TestParamInfo<const char *> &i) { return std::string(i.param); });

} // namespace
