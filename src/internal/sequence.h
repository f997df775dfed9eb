// sequence.h - send sequence count arithmetic.
#pragma once

#include <cstdint>

namespace zak::internal {

// Count carried by a PDU of `recnum` records: count + recnum modulo 2^32,
// except that 0xFFFFFFFF is never used and becomes 1.
constexpr std::uint32_t seq_add(std::uint32_t count, std::uint32_t recnum)
{
    const std::uint32_t sum = count + recnum;
    return sum == 0xFFFFFFFFu ? 1u : sum;
}

static_assert(seq_add(0xFFFFFFF0u, 15) == 1u);
static_assert(seq_add(0xFFFFFFF0u, 16) == 0u);
static_assert(seq_add(3, 0) == 3u);

} // namespace zak::internal
