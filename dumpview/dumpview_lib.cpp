// dumpview_lib - the memory-dump decoder of dumpview: reads dump packets
// from a file or from bytes in memory and prints each packet's dump
// identification and a hexadecimal listing (see dumpview_lib.h).
//
// Every memory byte becomes three characters of output, so the decoder
// streams: a file is read in large chunks, one packet at a time passes
// through a fixed 4096-byte buffer, and the listing is formatted by hand into
// a large output buffer that is written with one write() per buffer-full.
// Memory use does not depend on the size of the file.

#include "dumpview_lib.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>

#include <fcntl.h>
#include <unistd.h>

#include "internal/write_all.h"
#include "packet_header.h"

namespace dumpview {

namespace {

// Packet head: the 6-byte primary header and the first 4 bytes of the data
// field (the packet time), read as one piece.
//
//   byte   0        1        2        3        4        5        6 .. 9
//        +--------+--------+--------+--------+--------+--------+-----------+
//        |vvvtsaaa|aaaaaaaa|ffcccccc|cccccccc|  len (data field |   time    |
//        |        |        |        |        |  length - 1)     |           |
//        +--------+--------+--------+--------+--------+--------+-----------+
//   v version, t type, s secondary header flag, a APID, f sequence flags,
//   c sequence count.
constexpr std::size_t head_size = 10;
constexpr unsigned dump_apid = 0x320;

// The data part is what follows the head: len + 1 - 4 bytes.
constexpr int head_data_bytes = 3;
constexpr int max_data_len = 501;
constexpr std::size_t data_buffer_size = 4096;

constexpr std::size_t bytes_per_line = 16;

struct ccsds_header {
    unsigned ver;
    unsigned type;
    unsigned sec;
    unsigned apid;
    unsigned seq_flg;
    unsigned seq_cnt;
    unsigned len;
    std::uint32_t time; // decoded, not used
};

// ---------------------------------------------------------------- output

constexpr std::size_t out_capacity = std::size_t{256} * 1024;
std::array<char, out_capacity> out_buf;
std::size_t out_used = 0;
bool out_failed = false;
int out_errno = 0;

// Writes the buffered output to standard output. After a failed write the
// rest of the output is dropped and out_failed tells the run to stop.
void out_flush()
{
    if (!out_failed && !zak::internal::write_all(STDOUT_FILENO, std::as_bytes(std::span(out_buf).first(out_used)))) {
        out_failed = true;
        out_errno = errno;
    }
    out_used = 0;
}

// The free part of the output buffer, at least n characters long.
std::span<char> out_room(std::size_t n)
{
    if (out_capacity - out_used < n)
        out_flush();
    return std::span<char>(out_buf).subspan(out_used);
}

void out_commit(std::size_t n) { out_used += n; }

// A line of progress or a diagnostic on standard error. What standard output
// holds so far is written first, so that both streams sent to one file keep
// their order.
[[gnu::format(printf, 1, 2)]] void say(const char *format, ...)
{
    out_flush();
    std::va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
}

// ---------------------------------------------------------------- input

constexpr std::size_t in_capacity = std::size_t{256} * 1024;
std::array<std::uint8_t, in_capacity> in_buf;

// The dump packets: a file read in chunks of in_capacity bytes, or bytes
// already in memory.
class InputFile {
public:
    // The name is used as given, whatever its length; the system refuses a
    // name it cannot take and the open fails with its reason.
    explicit InputFile(const char *name) : fd_(::open(name, O_RDONLY | O_CLOEXEC)) {}
    // Bytes in memory, read as a file holding them would be.
    explicit InputFile(std::span<const std::uint8_t> bytes) : memory_(bytes), in_memory_(true) {}
    ~InputFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    InputFile(const InputFile &) = delete;
    InputFile &operator=(const InputFile &) = delete;

    bool is_open() const { return in_memory_ || fd_ >= 0; }

    // Fills out from the file. Returns the number of bytes copied, fewer than
    // out.size() only at the end of the file, or -1 when reading fails
    // (errno tells why).
    std::ptrdiff_t read(std::span<std::uint8_t> out)
    {
        if (in_memory_) {
            const std::size_t take = std::min(memory_.size(), out.size());
            std::copy_n(memory_.begin(), take, out.begin());
            memory_ = memory_.subspan(take);
            return static_cast<std::ptrdiff_t>(take);
        }
        std::size_t got = 0;
        while (got < out.size()) {
            if (pos_ == end_) {
                const ssize_t n = ::read(fd_, in_buf.data(), in_buf.size());
                if (n < 0) {
                    if (errno == EINTR)
                        continue;
                    return -1;
                }
                if (n == 0)
                    break;
                pos_ = 0;
                end_ = static_cast<std::size_t>(n);
            }
            const std::size_t take = std::min(end_ - pos_, out.size() - got);
            const auto chunk = std::span<const std::uint8_t>(in_buf).subspan(pos_, take);
            std::copy(chunk.begin(), chunk.end(), out.subspan(got).begin());
            pos_ += take;
            got += take;
        }
        return static_cast<std::ptrdiff_t>(got);
    }

private:
    int fd_ = -1;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    std::span<const std::uint8_t> memory_{};
    bool in_memory_ = false;
};

// ---------------------------------------------------------------- packets

constexpr int head_read = 0;
constexpr int head_end_of_file = -1;
constexpr int head_truncated = -2;
constexpr int head_read_failed = -3;

// Reads and decodes the next packet head. Returns head_read, or
// head_end_of_file when the file ends at a packet boundary. A file that ends
// inside a head gives head_truncated and nothing is decoded: the fields would
// otherwise come partly from bytes that are not in the file.
int read_ccsds_header(InputFile &file, ccsds_header &head)
{
    std::array<std::uint8_t, head_size> h{};
    const std::ptrdiff_t got = file.read(h);
    if (got < 0)
        return head_read_failed;
    if (got == 0)
        return head_end_of_file;
    if (static_cast<std::size_t>(got) < head_size)
        return head_truncated;

    head.ver = h[0] >> 5u;
    head.type = (h[0] >> 4u) & 1u;
    head.sec = (h[0] >> 3u) & 1u;
    head.apid = station::packet_apid(h);
    head.seq_flg = station::packet_flags(h);
    head.seq_cnt = station::packet_count(h);
    head.len = station::packet_data_length(h);
    head.time = static_cast<std::uint32_t>(h[6]) << 24u | static_cast<std::uint32_t>(h[7]) << 16u |
                static_cast<std::uint32_t>(h[8]) << 8u | h[9];
    return head_read;
}

// 1 for a memory-dump packet; otherwise writes the APID and returns 0.
int check_ccsds_header(const ccsds_header &head)
{
    if (head.apid == dump_apid)
        return 1;
    say("APID = %04X\n", head.apid);
    return 0;
}

// Reads the data part of length bytes into buffer. Returns the number of
// bytes read (fewer than length when the file ends first) or -1 when reading
// fails.
std::ptrdiff_t read_ccsds_data(InputFile &file, std::size_t length, std::span<std::uint8_t, data_buffer_size> buffer)
{
    return file.read(buffer.first(std::min(length, buffer.size())));
}


// Every identification is accepted.
int check_dump_id(const dump_id & /*id*/) { return 1; }

// Longest text print_dump_id can produce, with room to spare.
constexpr std::size_t dump_id_text_max = 256;

void print_dump_id(const dump_id &id)
{
    const std::span<char> room = out_room(dump_id_text_max);
    const int n = std::snprintf(room.data(), room.size(),
                                "\n\tB1  %u\tCONF FLG %u\tSEQ FLG %u\tB2 %u\n\tDSC %u\tLEN %#03X (%u)\tB3 %u\n"
                                "\tMEM %01X\tUSER %01X\tADDR %#08lX\n",
                                id.b1, id.conf_flg, id.seq_flg, id.b2, id.dsc, id.len, id.len, id.b3, id.mem,
                                id.user, static_cast<unsigned long>(id.addr));
    if (n > 0)
        out_commit(std::min(static_cast<std::size_t>(n), room.size() - 1));
}

// "XX " for every byte value.
constexpr std::array<char, 256 * 3> hex_text = [] {
    constexpr std::array<char, 16> digits = {'0', '1', '2', '3', '4', '5', '6', '7',
                                             '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};
    std::array<char, 256 * 3> t{};
    for (std::size_t b = 0; b < 256; ++b) {
        t[3 * b] = digits[b >> 4u];
        t[3 * b + 1] = digits[b & 0x0Fu];
        t[3 * b + 2] = ' ';
    }
    return t;
}();

constexpr std::size_t line_text_max = 1 + 3 * bytes_per_line + 1;

// Lists the bytes 16 to a line: a tab, then "XX " per byte, then a newline.
// A count that is not a multiple of 16 ends with one shorter line.
void hex_dump(std::span<const std::uint8_t> bytes)
{
    while (!bytes.empty()) {
        const std::size_t n = std::min(bytes.size(), bytes_per_line);
        const std::span<char> line = out_room(line_text_max);
        std::size_t at = 0;
        line[at++] = '\t';
        for (const std::uint8_t b : bytes.first(n)) {
            const std::size_t t = 3 * std::size_t{b};
            line[at] = hex_text[t];
            line[at + 1] = hex_text[t + 1];
            line[at + 2] = hex_text[t + 2];
            at += 3;
        }
        line[at++] = '\n';
        out_commit(at);
        bytes = bytes.subspan(n);
    }
}

std::array<std::uint8_t, data_buffer_size> data_buf;

// Not an exit status: a packet was read and decoding goes on.
constexpr int packet_read = -1;

// Reads the next packet's header: packet_read with its data part's length
// in `want`, or the exit status at the end of the file or a damaged header.
int read_head(InputFile &file, std::size_t &want)
{
    ccsds_header head{};
    const int got_head = read_ccsds_header(file, head);
    if (got_head == head_end_of_file) {
        say("EOF\n");
        return exit_end_of_file;
    }
    if (got_head == head_truncated) {
        say("Truncated ccsds header\n");
        return exit_damaged;
    }
    if (got_head == head_read_failed) {
        say("Error reading input file: %s\n", std::strerror(errno));
        return exit_damaged;
    }

    if (check_ccsds_header(head) == 0) {
        say("Bad ccsds header\n");
        return exit_damaged;
    }

    // A len field below 3 gives a negative data-part length, which no
    // reading fits: the run stops as for a data part that is too long.
    // The length is shown as %u shows it, modulo 2^32 (len 2 gives
    // 4294967295, len 0 gives 4294967293).
    const int data_len = static_cast<int>(head.len) - head_data_bytes;
    if (data_len > max_data_len || data_len < 0) {
        say("ccsds hdr len = %u\n", static_cast<unsigned>(data_len));
        return exit_damaged;
    }
    want = static_cast<std::size_t>(data_len);
    return packet_read;
}

// Reads the next packet into data_buf: packet_read with its data part in
// `part`, or the exit status where the file ends or is damaged.
int read_packet(InputFile &file, std::span<const std::uint8_t> &part)
{
    std::size_t want = 0;
    if (const int status = read_head(file, want); status != packet_read)
        return status;
    const std::ptrdiff_t got = read_ccsds_data(file, want, data_buf);
    if (got < 0) {
        say("Error reading input file: %s\n", std::strerror(errno));
        return exit_damaged;
    }
    if (static_cast<std::size_t>(got) < want) {
        say("Error reading ccsds data\n");
        return exit_damaged;
    }
    part = std::span<const std::uint8_t>(data_buf).first(want);
    return packet_read;
}

// Lists a packet's data part. Only bytes read from the file are decoded or
// listed: a data part too short for the identification is listed without
// one, and a listing whose length runs past the data part stops at its end.
void list_data(std::span<const std::uint8_t> part)
{
    if (part.size() < dump_id_size) {
        hex_dump(part);
        return;
    }
    dump_id id{};
    decode_dump_id(id, part.first<dump_id_size>());
    if (check_dump_id(id) != 0)
        print_dump_id(id);
    const std::size_t listed = std::min(std::size_t{id.len} + dump_id_size, part.size());
    hex_dump(part.first(listed));
}

// Decodes the packets of file one by one; returns the exit status.
int decode_packets(InputFile &file)
{
    while (!out_failed) {
        std::span<const std::uint8_t> part;
        if (const int status = read_packet(file, part); status != packet_read)
            return status;
        if (!part.empty())
            list_data(part);
    }
    return exit_output_failed;
}

} // namespace

void decode_dump_id(dump_id &id, std::span<const std::uint8_t, dump_id_size> d)
{
    id.b1 = d[0];
    id.conf_flg = d[1];
    id.seq_flg = d[2] >> 6u;
    id.b2 = d[2] & 0x03u;
    id.dsc = static_cast<unsigned>(d[3]) << 8u | d[4];
    id.len = static_cast<std::uint32_t>(d[5]) << 16u | static_cast<std::uint32_t>(d[6]) << 8u | d[7];
    id.b3 = d[8];
    id.mem = d[9] >> 4u;
    id.user = d[9] & 0x0Fu;
    id.addr = static_cast<std::uint32_t>(d[10]) << 16u | static_cast<std::uint32_t>(d[11]) << 8u | d[12];
}

int run_file(const char *fname)
{
    say("fname = %s\n", fname);
    InputFile file(fname);
    if (!file.is_open()) {
        say("Cannot open input file: %s\n", std::strerror(errno));
        return exit_open_failed;
    }
    say("Opened %s\n", fname);
    return decode_packets(file);
}

int run_memory(std::span<const std::uint8_t> bytes)
{
    InputFile file(bytes);
    return decode_packets(file);
}

int finish_output()
{
    out_flush();
    return out_failed ? out_errno : 0;
}

} // namespace dumpview
