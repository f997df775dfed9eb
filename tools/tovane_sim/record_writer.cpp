/*
 * Lays out telemetry records in a buffer supplied by the caller. Each data record starts with
 * write_head, which clears and fills the header and annotations; the unit is then placed behind
 * them. The writers return the record's full size, so a caller can tell where the next record may
 * start. None of them checks the capacity of out, so the size functions or kMarkerSize must be
 * used to reserve room first.
 */
#include "record_writer.h"

#include <algorithm>
#include <cstring>

#include "record/tlm_record.h"

namespace sim {

namespace {

// Header and annotations; the bytes the readers do not look at stay 0.
void write_head(std::span<unsigned char> out, unsigned char kind, const Annot &a, std::size_t total)
{
    // Clearing comes first, since the buffer may still hold older bytes and only some of the
    // fields are set below.
    std::fill_n(out.begin(), prog::rec::OFF_UNIT, 0);
    out[prog::rec::OFF_KIND] = kind;
    out[prog::rec::OFF_VCID] = a.vcid;
    // The length field leaves out the header itself: a 100-byte unit makes a 176-byte record with
    // length 164.
    prog::rec::put_be32(out, prog::rec::OFF_LENGTH, static_cast<std::uint32_t>(total - prog::rec::HDR_LEN));
    std::copy(a.time.begin(), a.time.end(), out.begin() + prog::rec::OFF_TIME);
    out[prog::rec::OFF_BAND] = a.band;
    out[prog::rec::OFF_BRT] = a.brt;
    std::copy(a.passno.begin(), a.passno.end(), out.begin() + prog::rec::OFF_PASSNO);
    out[prog::rec::OFF_ANT] = a.ant;
    std::copy(a.aux.begin(), a.aux.end(), out.begin() + prog::rec::OFF_AUXTIME);
    std::copy(a.grt.begin(), a.grt.end(), out.begin() + prog::rec::OFF_GRT);
}

} // namespace

std::size_t record_size(std::size_t unit_len) { return prog::rec::OFF_UNIT + unit_len; }

std::size_t frame_record_size(std::size_t packet_len, bool sync)
{
    // A 100-byte packet with sync marker makes a unit of 4 + 8 + 100 = 112 bytes, hence a record
    // of 188.
    return record_size((sync ? kSyncMarker : 0) + kFrameHeader + packet_len);
}

std::size_t write_packet_record(std::span<unsigned char> out, const Annot &a, std::span<const unsigned char> unit)
{
    const std::size_t total = record_size(unit.size());
    write_head(out, prog::rec::KIND_DATA, a, total);
    std::memcpy(out.data() + prog::rec::OFF_UNIT, unit.data(), unit.size());
    return total;
}

std::size_t write_frame_record(std::span<unsigned char> out, const Annot &a, std::span<const unsigned char> packet,
                               bool sync, std::uint32_t frame_count)
{
    const std::size_t total = frame_record_size(packet.size(), sync);
    write_head(out, prog::rec::KIND_DATA, a, total);
    std::size_t p = prog::rec::OFF_UNIT;
    if (sync) {
        constexpr unsigned char asm_[kSyncMarker] = {0x1A, 0xCF, 0xFC, 0x1D};
        std::memcpy(out.data() + p, asm_, kSyncMarker);
        p += kSyncMarker;
    }
    // The spacecraft id is split over two bytes: 33 gives 0x48 here, and its low two bits become
    // 0x40 in the next byte, so VCID 5 makes that 0x45.
    out[p] = static_cast<unsigned char>(0x40 | kSpacecraftId >> 2);
    out[p + 1] = static_cast<unsigned char>((kSpacecraftId & 0x03) << 6 | (a.vcid & 0x3F));
    // Only the low 24 bits are stored, so the count in the frame wraps to 0 after 0xFFFFFF.
    out[p + 2] = static_cast<unsigned char>(frame_count >> 16);
    out[p + 3] = static_cast<unsigned char>(frame_count >> 8);
    out[p + 4] = static_cast<unsigned char>(frame_count);
    out[p + 5] = 0;
    out[p + 6] = 0; // first header pointer: the packet starts the zone
    out[p + 7] = 0;
    std::memcpy(out.data() + p + kFrameHeader, packet.data(), packet.size());
    return total;
}

std::size_t write_marker(std::span<unsigned char> out, unsigned char kind)
{
    std::fill_n(out.begin(), kMarkerSize, 0);
    out[prog::rec::OFF_KIND] = kind;
    prog::rec::put_be32(out, prog::rec::OFF_LENGTH, static_cast<std::uint32_t>(kMarkerSize - prog::rec::HDR_LEN));
    return kMarkerSize;
}

std::size_t write_filler(std::span<unsigned char> out, std::size_t size)
{
    Annot a;
    a.vcid = 63;
    a.band = 64;
    write_head(out, prog::rec::KIND_DATA, a, size);
    // size must be at least OFF_UNIT + 7, or the unsigned subtractions here and below would wrap.
    std::size_t pkt = size - prog::rec::OFF_UNIT;
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(prog::rec::OFF_UNIT), out.begin() + static_cast<std::ptrdiff_t>(size), 0x55);
    unsigned char *p = out.data() + prog::rec::OFF_UNIT;
    p[0] = 0x07; // idle APID 0x7FF
    p[1] = 0xFF;
    // Sequence flags 11, an unsegmented packet, with sequence count 0.
    p[2] = 0xC0;
    p[3] = 0x00;
    // The idle packet claims what fits in its 16-bit length field.
    const std::size_t field = std::min<std::size_t>(pkt - 7, 0xFFFF);
    // The CCSDS length field holds the data bytes after the 6-byte header minus one, hence pkt -
    // 7: 200 bytes give 193. Above 65542 bytes it stays at 0xFFFF and the remaining 0x55 bytes lie
    // beyond the packet's claimed end.
    prog::rec::put_be16(out, prog::rec::OFF_UNIT + prog::rec::PKT_LEN, static_cast<std::uint16_t>(field));
    return size;
}

} // namespace sim
