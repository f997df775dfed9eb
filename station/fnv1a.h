// fnv1a.h - FNV-1a hashes over bytes, 32 and 64 bits. The 32-bit one is
// the packet list's check of a packet: the simulator writes it, passcheck
// reads it, so both take it from here and cannot drift apart.
#pragma once

#include <cstdint>
#include <span>

namespace station {

constexpr std::uint32_t fnv1a32(std::span<const std::uint8_t> bytes) noexcept
{
    std::uint32_t h = 2166136261u;
    for (const std::uint8_t b : bytes)
        h = (h ^ b) * 16777619u;
    return h;
}

constexpr std::uint64_t fnv1a64(std::span<const std::uint8_t> bytes) noexcept
{
    std::uint64_t h = 14695981039346656037ull;
    for (const std::uint8_t b : bytes)
        h = (h ^ b) * 1099511628211ull;
    return h;
}

namespace fnv_check {
constexpr std::uint8_t kA[] = {'a'};
constexpr std::uint8_t kFoobar[] = {'f', 'o', 'o', 'b', 'a', 'r'};
} // namespace fnv_check

// The published FNV-1a values of "", "a" and "foobar".
static_assert(fnv1a32({}) == 0x811c9dc5u);
static_assert(fnv1a32(fnv_check::kA) == 0xe40c292cu);
static_assert(fnv1a32(fnv_check::kFoobar) == 0xbf9cf968u);
static_assert(fnv1a64(fnv_check::kA) == 0xaf63dc4c8601ec8cull);
static_assert(fnv1a64(fnv_check::kFoobar) == 0x85944171f73967e8ull);

} // namespace station
