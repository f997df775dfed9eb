// records.h - building CCSDS packets and telemetry records for tests, and
// files of records for tovane_sim --records.
//
//   auto p = zt::packet({.apid = 0x5C4, .count = 12, .length = 128});
//   auto m = zt::md_packet({.apid = 0x1CA, .flags = 1, .mid = 7, .msf = 1, .ssf = 3});
//   auto d = zt::dump_packet({.seq = 0x40, .memory_id = 2});
//   auto r = zt::record({.vcid = 1, .time = "2006/245 12:34:56.7890"}, p);
//   zt::write_records(dir.file("recs"), {zt::marker(1), r, zt::marker(4)});
//
// Offsets come from prog/record/tlm_record.h, the one description of the layout.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

namespace zt {

using Bytes = std::vector<unsigned char>;

// A CCSDS space packet: primary header (version 0, telemetry, secondary
// header flag set), then the data field. `length` is the whole packet length
// (data length field + 7, at least 7); bytes not given by `data` (placed from
// packet offset 6) are `fill`.
struct PacketSpec {
    unsigned apid = 0x5C4;
    unsigned flags = 3;          // sequence flags: 0 cont., 1 first, 2 last, 3 unsegmented
    unsigned count = 0;          // 14-bit source sequence count
    std::size_t length = 128;
    Bytes data = {};             // from packet offset 6
    unsigned char fill = 0xA5;
};
Bytes packet(const PacketSpec &s);

// Mission data (APIDs 0x1CA/0x1CB): mid at packet bytes 26-27, msf in the top
// two bits of byte 28, ssf in the top two bits of byte 34, rid at 70-71.
struct MdSpec {
    unsigned apid = 0x1CA;
    unsigned flags = 1;
    unsigned count = 0;
    std::size_t length = 1024;   // at least 72
    unsigned mid = 1, msf = 0, ssf = 0, rid = 0;
};
Bytes md_packet(const MdSpec &s);

// Memory dump (APID 0x320): memory id at packet byte 9, dump sequence flags
// (0x40 first, 0x00 middle, 0x80 last, 0xC0 only) in byte 12, the dump mark
// 0xE in the high nibble of byte 19 (or `mark_byte` as given).
struct DumpSpec {
    unsigned seq = 0xC0;
    unsigned memory_id = 1;
    bool mark = true;
    unsigned char mark_byte = 0xE1;  // used when mark is true; 0xD5 when false
    unsigned count = 0;
    std::size_t length = 256;        // at least 23
};
Bytes dump_packet(const DumpSpec &s);

// Nine-byte BCD time from "YYYY/DDD hh:mm:ss.ffff" (fraction optional).
std::array<unsigned char, 9> bcd_time(const std::string &text);

// A telemetry record around a packet or frame: 12-byte header (kind, vcid,
// rec_length), annotations at their offsets, unit from offset 76.
struct RecordSpec {
    unsigned char kind = 2;
    unsigned char vcid = 1;
    std::string time = "2006/245 12:34:56.0000";   // rec_time, unless time_bytes is set
    std::array<unsigned char, 9> time_bytes{};       // used when any byte is non-zero
    unsigned char band = 64, brt = 4, ant = 1;
    std::array<unsigned char, 5> passno{0, 0, 0, 0, 1};
    std::array<unsigned char, 6> aux_time{};
    std::array<unsigned char, 8> grt{};              // zero: taken from rec_time
};
Bytes record(const RecordSpec &s, std::span<const unsigned char> unit);

// A first-data (1) or last-data (4) record: 12-byte header and a 64-byte body.
Bytes marker(unsigned char kind);

// Concatenation, and a file of records (or packets) back to back.
Bytes cat(const std::vector<Bytes> &parts);
void write_records(const std::string &path, const std::vector<Bytes> &records);
void write_bytes(const std::string &path, std::span<const unsigned char> bytes);

} // namespace zt
