// byte_order.h - big-endian fields read and written by shifts into bounded
// buffers: the one set of byte-order helpers for every wire format of the
// system (the PDU header, the request control data, the telemetry record and
// the packets inside it), on the library's side and the programs' and
// tools' side alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace zak::internal {

constexpr void put_be16(std::span<unsigned char> out, std::size_t off, std::uint16_t v)
{
    out[off] = static_cast<unsigned char>(v >> 8);
    out[off + 1] = static_cast<unsigned char>(v);
}

constexpr void put_be32(std::span<unsigned char> out, std::size_t off, std::uint32_t v)
{
    out[off] = static_cast<unsigned char>(v >> 24);
    out[off + 1] = static_cast<unsigned char>(v >> 16);
    out[off + 2] = static_cast<unsigned char>(v >> 8);
    out[off + 3] = static_cast<unsigned char>(v);
}

constexpr std::uint16_t get_be16(std::span<const unsigned char> in, std::size_t off)
{
    return static_cast<std::uint16_t>((in[off] << 8) | in[off + 1]);
}

constexpr std::uint32_t get_be32(std::span<const unsigned char> in, std::size_t off)
{
    return (std::uint32_t{in[off]} << 24) | (std::uint32_t{in[off + 1]} << 16) |
           (std::uint32_t{in[off + 2]} << 8) | std::uint32_t{in[off + 3]};
}

} // namespace zak::internal
