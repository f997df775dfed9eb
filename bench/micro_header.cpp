// micro_header.cpp - the 32-byte PDU header: encoding into wire bytes and
// decoding from them.
#include <benchmark/benchmark.h>

#include <array>

#include "internal/pdu_header.h"

namespace {

using zak::internal::PduHeader;

// One fixed header serves both directions: the encoder is timed on it directly, and the decoder on
// bytes the encoder made from it, so the decoder's input follows the wire layout without a second
// hand-written copy. The counters and identifiers have differing bytes.
PduHeader sample_header()
{
    PduHeader h;
    h.pdu_kind = 0;
    h.send_seq_cnt = 0x01020304;
    h.recv_seq_cnt = 0x0A0B0C0D;
    h.data_kind = 2;
    h.moto_id = {0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f};
    h.saki_id = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
    h.session_id = 1;
    h.t_mode = 1;
    h.pdu_len = 14000;
    h.rec_num = 16;
    return h;
}

void BM_header_encode(benchmark::State &state)
{
    PduHeader h = sample_header();
    std::array<unsigned char, ZAK_HEAD_LEN> out{};
    for (auto _ : state) {
        benchmark::DoNotOptimize(h);
        zak::internal::encode_header(h, out);
        benchmark::DoNotOptimize(out);
        // Changes the header for the next round, so that no two successive encodings have the same
        // input.
        ++h.send_seq_cnt;
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(ZAK_HEAD_LEN));
}
BENCHMARK(BM_header_encode);

void BM_header_decode(benchmark::State &state)
{
    std::array<unsigned char, ZAK_HEAD_LEN> in{};
    // Encoded once, outside the loop, so that only decoding is timed.
    zak::internal::encode_header(sample_header(), in);
    for (auto _ : state) {
        benchmark::DoNotOptimize(in);
        // Decoded into a new object each time; DoNotOptimize below keeps the unused result alive.
        const PduHeader h = zak::internal::decode_header(in);
        benchmark::DoNotOptimize(h);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(ZAK_HEAD_LEN));
}
BENCHMARK(BM_header_decode);

} // namespace
