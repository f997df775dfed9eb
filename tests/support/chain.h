// chain.h - a ground chain for whole-run tests: tovane_sim as the telemetry
// server, gaugeview_sink as the status monitor, and the environment, the
// definition file and the dialogue answers of a program run.
//
//   auto sim = zt::start_sim({"--generate", "500", "--log", dir.file("sim.log")});
//   auto sink = zt::start_sink(dir.file("monitor.bin"));          // port 10006
//   zt::RunEnv env(sim.port);
//   auto r = zt::run(zt::bin("merge"), {}, env.options(zt::dialogue_text({})));
//   sink.proc.stop();
//   auto pdus = zt::read_sim_log(dir.file("sim.log"));
//
// Each test process has its own loopback (see test_main.cpp), so port 10006
// is free in every test.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "process.h"
#include "records.h"

namespace zt {

// tovane_sim running in the background, and the port it listens on.
struct Sim {
    Background proc;
    int port = 0;
};
// Starts tovane_sim with `args` and waits (10 s at most) for its
// "tovane_sim listening on port N" line; throws std::runtime_error otherwise.
Sim start_sim(const std::vector<std::string> &args, const Options &opt = {});

// gaugeview_sink in the background, appending what it receives to `out`.
struct Sink {
    Background proc;
    int port = 0;
    std::string out;
};
// Starts gaugeview_sink on `port` (0: any) with --out `out_path` and `extra`
// options; waits for its "listening" line; throws on failure.
Sink start_sink(const std::string &out_path, int port = 10006, const std::vector<std::string> &extra = {});

// A TCP connection to 127.0.0.1 `port`, or -1.
int connect_to(int port);

// Identifiers of the definition file: the client's own, then the server's.
inline constexpr const char *kClientId = "010203040506";
inline constexpr const char *kServerId = "0a0b0c0d0e0f";

// Writes an environment definition file with one line
// "<type> <port> <client id> <server id> 127.0.0.1" per request type.
void write_envfile(const std::string &path, int port, const std::vector<int> &req_types = {2},
                   const std::string &client_id = kClientId, const std::string &server_id = kServerId);

// The environment of one program run, in a fresh temporary directory:
// sband/, xband/, dump/ and log/ (prefixes ending with '/'), the definition
// file "sockfile" for `port`, and the variables TLMPATH, ZAKN_LOG,
// SBAND_ARCHIVE, XBAND_ARCHIVE, DUMP_ARCHIVE, TIME0 and TIME1 (short timers,
// so that a failing run ends soon).
class RunEnv {
public:
    explicit RunEnv(int port, const std::string &timers = "10");
    const TempDir &dir() const { return dir_; }
    std::string envfile, sband, xband, dump, logs;
    std::map<std::string, std::string> env;
    // Options for zt::run / zt::Background with this environment, cwd the
    // temporary directory, and `stdin_text` as standard input.
    Options options(const std::string &stdin_text = {}) const;

private:
    TempDir dir_;
};

// The operator's answers to the request dialogue, as standard-input text.
// The dialogue reads times into 15-byte buffers, so a 14-character time
// leaves its newline behind; the text is laid out so that every answer lands
// where intended: after a 14-character start time the thrown-away read takes
// the newline; after a 14-character end time the service answer shares the
// end time's line (the service read takes what the end-time read left).
// `older` lays the answers out for the dialogue of the program on the older
// library (real): it throws a line away after the end time too, and its
// service "1" asks for the whole selector.
struct Dialogue {
    std::string band = "1";               // "1" S-band, "2" X-band, "3" or "" all bands
    std::string antenna = "1";
    std::string start = "20060902123456"; // "" takes the default start time
    std::string end = "20060902130000";   // "" takes the default, " " is open-ended
    std::string service = "1";            // "0" two packets, "1" packet, "2" VC, "3" frames
    // service "0": both selectors; "2"/"3": vcid/vcid_mask of the first;
    // service "1": vcid_mask answers the question whose answer is not used
    // (older: the whole first selector).
    struct Sel {
        long apid = 0, apid_mask = 0, vcid = 0, vcid_mask = 63;
    };
    Sel sel1{}, sel2{};
    bool older = false;
};
std::string dialogue_text(const Dialogue &d);

// One line of the simulator's --log.
struct Pdu {
    double t = 0;             // monotonic seconds
    bool sent = false;        // by the simulator
    int kind = -1;
    std::uint32_t len = 0;    // Pdu_len
    unsigned rec = 0, sid = 0, dk = 0;
    std::uint32_t seq = 0;
    long cut = -1;            // bytes written of a cut PDU
    Bytes data;               // PDUs other than data PDUs
};
std::vector<Pdu> read_sim_log(const std::string &path);
// The PDUs of one direction and kind, in order.
std::vector<Pdu> pdus_of(const std::vector<Pdu> &log, bool sent, int kind);

// One line of the simulator's --packet-list.
struct ListedPacket {
    unsigned delivery = 0, apid = 0, flags = 0, count = 0;
    std::size_t length = 0;
    std::string time;         // "YYYY/DDD hh:mm:ss.ffff"
    std::uint32_t fnv = 0;    // FNV-1a 32 of the packet bytes
    std::string mark;         // the fault the packet is part of ("length", "overrun", "lost"), or ""
};
std::vector<ListedPacket> read_packet_list(const std::string &path);
std::uint32_t fnv1a32(std::span<const unsigned char> bytes);

// The packets of a file of back-to-back CCSDS packets (an archive or a
// monitor capture); a cut-short tail is dropped.
std::vector<Bytes> split_packets(std::span<const unsigned char> bytes);
std::vector<Bytes> split_packets(const std::string &path);

} // namespace zt
