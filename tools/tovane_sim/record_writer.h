// record_writer.h - writes telemetry records straight into a delivery
// buffer: the 12-byte header, the 64 bytes of ground annotations and the
// delivered unit (a packet, or a frame built around it).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "source.h"

namespace sim {

// The frame around one packet for the frame services: a 6-byte header
// (version 01, spacecraft id, VCID in the low 6 bits of byte 1, 24-bit frame
// count, signalling byte) and a 2-byte first-header pointer of 0; the
// transfer-frame service puts the 4-byte sync marker in front.
inline constexpr std::size_t kFrameHeader = 8;
inline constexpr std::size_t kSyncMarker = 4;
inline constexpr unsigned char kSpacecraftId = 33;

// Size of the record that carries a unit of `unit_len` bytes.
std::size_t record_size(std::size_t unit_len);

// Writes a data record carrying `unit` at out[0..]; returns its size.
// `out` must hold record_size(unit.size()) bytes.
std::size_t write_packet_record(std::span<unsigned char> out, const Annot &a, std::span<const unsigned char> unit);

// Writes a data record carrying `packet` inside a frame of VCID a.vcid;
// `sync` adds the sync marker. Returns its size.
std::size_t write_frame_record(std::span<unsigned char> out, const Annot &a, std::span<const unsigned char> packet,
                               bool sync, std::uint32_t frame_count);
std::size_t frame_record_size(std::size_t packet_len, bool sync);

// A first-data (1) or last-data (4) record: header and 64 zero bytes.
inline constexpr std::size_t kMarkerSize = 76;
std::size_t write_marker(std::span<unsigned char> out, unsigned char kind);

// A data record of `size` bytes (at least 76 + 7) carrying one idle packet
// (APID 0x7FF) that fills it: used to make a delivery too large on request.
std::size_t write_filler(std::span<unsigned char> out, std::size_t size);

} // namespace sim
