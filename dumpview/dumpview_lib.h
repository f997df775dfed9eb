// dumpview_lib.h - the memory-dump decoder of dumpview.
//
// A dump file holds the CCSDS packets of one memory dump (APID 0x320) back to
// back, exactly as merge received them. For every packet the 13-byte dump
// identification that opens its data is decoded and printed, then a
// hexadecimal listing of the identification and the memory bytes after it.
// Progress and diagnostics go to standard error, the decoded packets to
// standard output (buffered here: finish_output() writes the rest).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace dumpview {

// Exit statuses: 0 when the file was decoded to its end, 1 when it could not
// be opened, 2 when the run stopped inside the file (a packet that is not a
// dump packet, a bad length, a packet cut short, a read error), 3 when
// standard output could not be written.
inline constexpr int exit_end_of_file = 0;
inline constexpr int exit_open_failed = 1;
inline constexpr int exit_damaged = 2;
inline constexpr int exit_output_failed = 3;

// Dump identification: the first 13 bytes of a dump packet's data part
// (packet bytes 10 to 22).
//
//   byte  0    1         2          3  4   5  6  7   8    9          10 11 12
//        +----+---------+----------+------+---------+----+----------+--------+
//        | b1 |conf_flg |ss----bb  | dsc  |   len   | b3 |mem | user|  addr  |
//        +----+---------+----------+------+---------+----+----------+--------+
//   s sequence flags (1 first part, 0 middle, 2 last, 3 a dump in one
//   packet), b b2; len counts the memory bytes after these 13.
inline constexpr std::size_t dump_id_size = 13;

struct dump_id {
    unsigned b1;
    unsigned conf_flg;
    unsigned seq_flg;
    unsigned b2;
    unsigned dsc;
    std::uint32_t len;
    unsigned b3;
    unsigned mem;
    unsigned user;
    std::uint32_t addr;
};

// Decodes the identification from the first 13 bytes of a data part.
void decode_dump_id(dump_id &id, std::span<const std::uint8_t, dump_id_size> d);

// Decodes the dump file named fname: "fname = ..." and "Opened ..." (or
// "Cannot open input file: ...") on standard error, then the packets.
// Returns the exit status.
int run_file(const char *fname);

// Decodes the packets held in bytes as the same bytes in a file would be
// decoded (without the file's "fname" and "Opened" lines). Returns the exit
// status.
int run_memory(std::span<const std::uint8_t> bytes);

// Writes what is buffered for standard output. Returns 0, or the system
// error number of a failed write (the output after it was dropped).
int finish_output();

} // namespace dumpview
