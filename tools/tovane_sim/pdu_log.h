// pdu_log.h - the simulator's two trails for tests: one line per PDU
// received and sent (--log), one line per packet served (--packet-list).
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

namespace sim {

class TextFile {
public:
    TextFile() = default;
    TextFile(const TextFile &) = delete;
    TextFile &operator=(const TextFile &) = delete;
    ~TextFile();
    bool open(const std::string &path); // closes the file open before; truncates; empty path: off
    bool on() const { return f_ != nullptr; }
    void write(std::span<const char> text);
    void flush();

private:
    std::FILE *f_ = nullptr;
};

// "<monotonic seconds> recv|send kind K len L rec R sid S dk D seq Q [cut C] [data HEX]"
// `hdr` is the 32-byte header as on the wire; data is logged for PDUs other
// than data PDUs; cut >= 0 marks a PDU of which only `cut` bytes were written.
// The line is flushed unless `flush` is false (the caller flushes soon).
void log_pdu(TextFile &log, bool sent, std::span<const unsigned char> hdr,
             std::span<const unsigned char> data, long cut = -1, bool flush = true);

// "<delivery> <APID> <flags> <count> <length> <YYYY/DDD hh:mm:ss.ffff> <fnv1a32>[ <mark>]"
// (the FNV-1a 32 of station/fnv1a.h, which passcheck checks the packets by;
// the station's tools read the line with station/packet_list_line.h)
// `mark` (nullptr: none) names a fault the packet is part of.
void list_packet(TextFile &list, std::uint64_t delivery, std::span<const unsigned char> packet,
                 const unsigned char *time9, const char *mark = nullptr);

} // namespace sim
