/*
 * Builds the exact bytes of packets and telemetry records from small spec structs, joins them and
 * writes them to files. packet() sets the fill, primary header and data; md_packet() and
 * dump_packet() start from its result and overwrite their own fields, so their writes must come
 * after that call. record() then puts such bytes, or any others, behind a header and annotations.
 * The functions share no state, and a length too short or a time that does not parse throws
 * std::invalid_argument.
 */
#include "records.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "record/tlm_record.h"

namespace zt {

namespace {

void put16(Bytes &b, std::size_t off, unsigned v)
{
    (void)b.at(off + 1); // throws when the field is not inside the bytes
    prog::rec::put_be16(b, off, static_cast<std::uint16_t>(v));
}

// Packs the last two decimal digits into one byte: 45 gives 0x45, and 123 gives 0x23 because the
// hundreds are dropped.
unsigned char bcd(int v) { return static_cast<unsigned char>((v / 10 % 10) << 4 | v % 10); }

} // namespace

Bytes packet(const PacketSpec &s)
{
    // The length field holds s.length - 7, which would wrap around in unsigned arithmetic for
    // anything shorter.
    if (s.length < 7)
        throw std::invalid_argument("a packet is at least 7 bytes long");
    Bytes p(s.length, s.fill);
    // 0x08 is the secondary header flag; the APID's top three bits share this byte. APID 0x5C4
    // gives 0x0D here and 0xC4 in the next byte.
    p[0] = static_cast<unsigned char>(0x08 | ((s.apid >> 8) & 0x07));
    p[1] = static_cast<unsigned char>(s.apid);
    // Flags 3 with count 12 give 0xC0 0x0C. The count is cut to 14 bits, so 0x4000 is written as
    // 0.
    p[2] = static_cast<unsigned char>((s.flags & 3) << 6 | ((s.count >> 8) & 0x3F));
    p[3] = static_cast<unsigned char>(s.count);
    put16(p, prog::rec::PKT_LEN, static_cast<unsigned>(s.length - 7));
    // Data beyond the packet's end is dropped, and data that is too short leaves the fill in the
    // remaining bytes.
    std::copy_n(s.data.begin(), std::min(s.data.size(), s.length - prog::rec::PKT_PRIMARY_LEN),
                p.begin() + prog::rec::PKT_PRIMARY_LEN);
    return p;
}

Bytes md_packet(const MdSpec &s)
{
    if (s.length < prog::rec::PKT_MD_RID + 2)
        throw std::invalid_argument("a mission-data packet is at least 72 bytes long");
    // With zero fill, each data byte not set below reads as 0.
    Bytes p = packet({.apid = s.apid, .flags = s.flags, .count = s.count, .length = s.length, .fill = 0});
    put16(p, prog::rec::PKT_MD_MID, s.mid);
    p[prog::rec::PKT_MD_MSF] = static_cast<unsigned char>((s.msf & 3) << 6);
    p[prog::rec::PKT_MD_SSF] = static_cast<unsigned char>((s.ssf & 3) << 6);
    put16(p, prog::rec::PKT_MD_RID, s.rid);
    return p;
}

Bytes dump_packet(const DumpSpec &s)
{
    if (s.length < 23)
        throw std::invalid_argument("a dump packet is at least 23 bytes long");
    Bytes p = packet({.apid = prog::rec::APID_DUMP, .flags = 3, .count = s.count, .length = s.length, .fill = 0x3C});
    p[prog::rec::PKT_DUMP_MEMID] = static_cast<unsigned char>(s.memory_id);
    // Replaces the whole byte, so none of the 0x3C fill is left in the low six bits.
    p[prog::rec::PKT_DUMP_SEQ] = static_cast<unsigned char>(s.seq & 0xC0);
    // The high nibble of 0xD5 is 0xD, not 0xE, so the packet carries no dump mark.
    p[prog::rec::PKT_DUMP_MARK] = s.mark ? s.mark_byte : 0xD5;
    return p;
}

std::array<unsigned char, 9> bcd_time(const std::string &text)
{
    int y = 0, d = 0, hh = 0, mm = 0, ss = 0, f = 0;
    int n = std::sscanf(text.c_str(), "%4d/%3d %2d:%2d:%2d.%4d", &y, &d, &hh, &mm, &ss, &f);
    // Five conversions reach the seconds; without a fraction f stays 0. "2006/245 12:34:56.7890"
    // becomes the hex bytes 20 06 02 45 12 34 56 78 90.
    if (n < 5)
        throw std::invalid_argument("time must read YYYY/DDD hh:mm:ss.ffff: " + text);
    return {bcd(y / 100), bcd(y % 100), bcd(d / 100), bcd(d % 100), bcd(hh), bcd(mm), bcd(ss),
            bcd(f / 100), bcd(f % 100)};
}

Bytes record(const RecordSpec &s, std::span<const unsigned char> unit)
{
    Bytes r(prog::rec::OFF_UNIT + unit.size(), 0);
    r[prog::rec::OFF_KIND] = s.kind;
    r[prog::rec::OFF_VCID] = s.vcid;
    // The length leaves out the header itself: a 128-byte unit gives 76 + 128 - 12 = 192, stored
    // high byte first.
    const auto len = static_cast<std::uint32_t>(r.size() - prog::rec::HDR_LEN);
    for (int i = 0; i < 4; ++i)
        r[prog::rec::OFF_LENGTH + static_cast<std::size_t>(i)] = static_cast<unsigned char>(len >> (24 - 8 * i));
    bool given = std::any_of(s.time_bytes.begin(), s.time_bytes.end(), [](unsigned char b) { return b != 0; });
    // s.time is parsed only when time_bytes is all zero, so its text does not matter otherwise.
    auto t = given ? s.time_bytes : bcd_time(s.time);
    std::copy(t.begin(), t.end(), r.begin() + prog::rec::OFF_TIME);
    r[prog::rec::OFF_BAND] = s.band;
    r[prog::rec::OFF_BRT] = s.brt;
    std::copy(s.passno.begin(), s.passno.end(), r.begin() + prog::rec::OFF_PASSNO);
    r[prog::rec::OFF_ANT] = s.ant;
    std::copy(s.aux_time.begin(), s.aux_time.end(), r.begin() + prog::rec::OFF_AUXTIME);
    bool grt_given = std::any_of(s.grt.begin(), s.grt.end(), [](unsigned char b) { return b != 0; });
    if (grt_given)
        std::copy(s.grt.begin(), s.grt.end(), r.begin() + prog::rec::OFF_GRT);
    else
        std::copy_n(t.begin(), prog::rec::GRT_LEN, r.begin() + prog::rec::OFF_GRT);
    std::copy(unit.begin(), unit.end(), r.begin() + prog::rec::OFF_UNIT);
    return r;
}

Bytes marker(unsigned char kind)
{
    Bytes r(prog::rec::OFF_UNIT, 0);
    r[prog::rec::OFF_KIND] = kind;
    // The body length of 64 fits in the lowest of the four length bytes; the upper three stay 0.
    r[prog::rec::OFF_LENGTH + 3] = static_cast<unsigned char>(prog::rec::OFF_UNIT - prog::rec::HDR_LEN);
    return r;
}

Bytes cat(const std::vector<Bytes> &parts)
{
    Bytes out;
    for (const auto &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

void write_bytes(const std::string &path, std::span<const unsigned char> bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A failed open leaves the stream in a failed state too, so this one test also covers a path
    // that cannot be opened.
    if (!f)
        throw std::runtime_error("cannot write " + path);
}

void write_records(const std::string &path, const std::vector<Bytes> &records)
{
    write_bytes(path, cat(records));
}

} // namespace zt
