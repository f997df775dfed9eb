// sequence.h - sequence count arithmetic, sending and receiving.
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

// The receive count after a data PDU of `recnum` records whose header carries
// the sender's count `sent`, and whether that PDU was in sequence.
struct SeqReceipt {
    std::uint32_t count;
    bool in_sequence;
};

// In sequence: the count moves on as the sender's did. Out of sequence: the
// count follows the sender's, except where the sum lands on the skipped value
// 0xFFFFFFFF: the count then moves on to 1 whatever the sender wrote.
constexpr SeqReceipt seq_receive(std::uint32_t count, std::uint32_t recnum, std::uint32_t sent)
{
    const std::uint32_t expected = seq_add(count, recnum);
    const bool in_sequence = sent == expected;
    const bool skipped = count + recnum == 0xFFFFFFFFu;
    return {in_sequence || skipped ? expected : sent, in_sequence};
}

static_assert(seq_receive(0xFFFFFFF0u, 15, 1).count == 1u && seq_receive(0xFFFFFFF0u, 15, 1).in_sequence);
static_assert(seq_receive(0xFFFFFFF0u, 15, 7).count == 1u && !seq_receive(0xFFFFFFF0u, 15, 7).in_sequence);
static_assert(seq_receive(5, 2, 9).count == 9u && !seq_receive(5, 2, 9).in_sequence);

} // namespace zak::internal
