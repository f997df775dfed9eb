// prog_fixture.h - small fixtures for the unit tests of the program-side
// modules: one telemetry record built in memory, and streams over strings.
#pragma once

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "record/tlm_record.h"

namespace pf {

// A data record carrying one CCSDS packet of `pkt_total` bytes (length field
// pkt_total - 7) with the given APID, sequence flags and count, stamped
// 2006 day 245 12:34:56.7890 unless `time` is given.
struct PacketRecord {
    std::vector<unsigned char> bytes;

    PacketRecord(unsigned apid, unsigned flags, unsigned count, std::size_t pkt_total = 32,
                 std::array<unsigned char, 9> time = {0x20, 0x06, 0x02, 0x45, 0x12, 0x34, 0x56,
                                                      0x78, 0x90})
        : bytes(prog::rec::OFF_UNIT + pkt_total, 0)
    {
        bytes[prog::rec::OFF_KIND] = prog::rec::KIND_DATA;
        set_length(static_cast<std::uint32_t>(bytes.size() - prog::rec::HDR_LEN));
        for (std::size_t i = 0; i < time.size(); ++i)
            bytes[prog::rec::OFF_TIME + i] = time[i];
        pkt(prog::rec::PKT_ID) = static_cast<unsigned char>(0x08 | ((apid >> 8) & 7));
        pkt(prog::rec::PKT_ID + 1) = static_cast<unsigned char>(apid);
        pkt(prog::rec::PKT_SEQ) = static_cast<unsigned char>((flags << 6) | ((count >> 8) & 0x3F));
        pkt(prog::rec::PKT_SEQ + 1) = static_cast<unsigned char>(count);
        set_packet_field(static_cast<unsigned>(pkt_total - 7));
        for (std::size_t i = prog::rec::PKT_SECHDR; i < pkt_total; ++i)
            pkt(i) = static_cast<unsigned char>(i * 7 + count);
    }
    unsigned char &pkt(std::size_t off) { return bytes[prog::rec::OFF_UNIT + off]; }
    void set_length(std::uint32_t len)
    {
        for (int i = 0; i < 4; ++i)
            bytes[prog::rec::OFF_LENGTH + static_cast<std::size_t>(i)] =
                static_cast<unsigned char>(len >> (24 - 8 * i));
    }
    void set_packet_field(unsigned field)
    {
        pkt(prog::rec::PKT_LEN) = static_cast<unsigned char>(field >> 8);
        pkt(prog::rec::PKT_LEN + 1) = static_cast<unsigned char>(field);
    }
    prog::rec::Record record() const { return prog::rec::Record(bytes, 0); }
    std::vector<unsigned char> packet() const
    {
        auto p = record().packet();
        return {p.begin(), p.end()};
    }
};

// Reads back what a stream written to a temporary file holds.
inline std::string contents(std::FILE *f)
{
    std::fflush(f);
    std::string s;
    std::rewind(f);
    int c;
    while ((c = std::getc(f)) != EOF)
        s.push_back(static_cast<char>(c));
    return s;
}

// A temporary stream holding `text`, positioned at its start.
inline std::FILE *input(const std::string &text)
{
    std::FILE *f = std::tmpfile();
    std::fwrite(text.data(), 1, text.size(), f);
    std::rewind(f);
    return f;
}

} // namespace pf
