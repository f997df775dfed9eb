// micro_dumpview.cpp - dumpview's decoding and hexadecimal listing of dump
// packets, driven from memory (its output goes to /dev/null). The listing
// formatter is internal to the decoder; it is measured through the decoder,
// where nearly all the time is the listing (three characters per byte).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "dumpview_lib.h"

namespace {

// n dump packets of 504-byte data fields (the longest dumpview takes).
std::vector<std::uint8_t> dump_packets(int n)
{
    std::vector<std::uint8_t> out;
    constexpr unsigned len = 504;        // data length field
    constexpr unsigned mem = len - 3 - 13; // memory bytes after the identification
    for (int i = 0; i < n; ++i) {
        const auto seq = static_cast<std::uint8_t>(i);
        const std::uint8_t head[10] = {0x0B, 0x20, 0xC0, seq, len >> 8, len & 0xFF, 0, 0, 0, 1};
        const std::uint8_t id[13] = {1, 2, 0x43, 0, 16, 0, mem >> 8, mem & 0xFF, 4, 0xE5, 0x01, 0x23, 0x45};
        out.insert(out.end(), std::begin(head), std::end(head));
        out.insert(out.end(), std::begin(id), std::end(id));
        for (unsigned k = 0; k < mem; ++k)
            out.push_back(static_cast<std::uint8_t>(k * 37 + static_cast<unsigned>(i)));
    }
    return out;
}

void BM_dumpview_listing(benchmark::State &state)
{
    const auto bytes = dump_packets(64);
    for (auto _ : state)
        benchmark::DoNotOptimize(dumpview::run_memory(bytes));
    dumpview::finish_output();
    state.SetItemsProcessed(state.iterations() * 64);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_dumpview_listing);

} // namespace
