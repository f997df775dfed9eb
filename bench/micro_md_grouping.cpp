// micro_md_grouping.cpp - the mission-data grouping decision of each program
// over 1,024 packets (groups of eight segments, start marks and mids
// changing now and then), called as the programs call it: through the rule
// their settings record names.
#include <benchmark/benchmark.h>

#include <vector>

#include "band_md_rules.h"
#include "edition.h"
#include "filing/md_grouping.h"
#include "settings.h"

namespace {

constexpr unsigned PACKETS = 1024;

std::vector<prog::MdPacket> md_stream()
{
    std::vector<prog::MdPacket> v;
    unsigned mid = 1;
    for (unsigned i = 0; i < PACKETS; ++i) {
        const unsigned pos = i % 8;
        const unsigned flag = pos == 0 ? 1 : pos == 7 ? 2 : 0;
        if (i % 64 == 0)
            ++mid;
        v.push_back({flag, (i / 8) % 3 == 0 ? 1u : 0u, (i / 8) % 5 == 0 ? 3u : 2u, mid, (i / 16) % 2});
    }
    return v;
}

void BM_md_grouping(benchmark::State &state, prog::MdRule named)
{
    const auto packets = md_stream();
    prog::MdRule rule = named;
    for (auto _ : state) {
        benchmark::DoNotOptimize(rule);  // called through the record, as the programs call it
        prog::MdGroups g;
        unsigned starts = 0;
        for (const prog::MdPacket &p : packets)
            starts += prog::starts_md_file(rule, g, p) ? 1u : 0u;
        benchmark::DoNotOptimize(starts);
    }
    state.SetItemsProcessed(state.iterations() * PACKETS);
}
BENCHMARK_CAPTURE(BM_md_grouping, merge, merge::editions::principal.filing.md_rule);
BENCHMARK_CAPTURE(BM_md_grouping, merge_seg, merge::editions::seg.filing.md_rule);
BENCHMARK_CAPTURE(BM_md_grouping, real, real::program.filing.md_rule);
BENCHMARK_CAPTURE(BM_md_grouping, bandfold, bandfold::md_rule);
BENCHMARK_CAPTURE(BM_md_grouping, bandfold_mid, bandfold::md_rule_mid);

} // namespace
