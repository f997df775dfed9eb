// options.h - the command line of tovane_sim.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "pass_time.h"

namespace sim {

enum class SourceKind { Generate, Replay, Records };
enum class DropMid { None, Header, Data };

struct Options {
    int port = 0;                        // 0: any free port
    long clients = 1;                    // 0: forever
    int session_id = 1;
    int open_result = -1;                // -1: decide from the request (0, or 33 when malformed)
    std::array<unsigned char, 6> own_id{0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f};
    std::array<unsigned char, 6> peer_id{0x01, 0x02, 0x03, 0x04, 0x05, 0x06};

    SourceKind source = SourceKind::Generate;
    std::string source_file;             // --replay / --records
    std::uint64_t generate = 2000;       // packets of a generated pass
    std::uint64_t seed = 1;
    int md_group = 0;                    // 0: groups of 1-8 packets; N: of N to 2N-1
    PassTime start{2006, 245, 12 * 3600 + 34 * 60 + 56, 0};
    std::uint32_t step = 625;            // ten-thousandths of a second per packet
    std::array<unsigned char, 5> passno{0x00, 0x00, 0x00, 0x00, 0x01};
    int antenna = -1;                    // -1: the antenna of the request
    bool markers = true;
    std::string packet_list;
    std::string log;

    int push_records = 16;               // records per delivery for a type-1 request
    int pace_ms = 0;                     // type-1 request: pause between deliveries
    int idle_timeout = 300;              // seconds without a PDU from the client

    // faults
    long drop_after = 0;
    DropMid drop_mid = DropMid::None;
    long bad_flag_ver = 0;
    long short_pdu_len = 0;
    long oversize = 0;
    bool silent_open = false;
    bool silent_close = false;
    long silent_after = -1;              // -1: off
    long inquire_every = 0;
    long out_of_seq_every = 0;
    long bad_length_every = 0;           // every Nth packet claims more than its record holds
    long overrun_at = 0;                 // the Nth delivery: a record runs past its end
};

// Parses argv. Returns 0 to go on, 1 after --help (printed), 2 on a usage
// error (message on stderr).
int parse_options(int argc, char **argv, Options &opt);

} // namespace sim
