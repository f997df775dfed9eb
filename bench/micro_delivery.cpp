// micro_delivery.cpp - walking and routing one 16-record delivery of a
// generated pass: the record walk alone, merge's handling (record lines,
// routing, archives, run log) and passfold's (listing rows, acceptance,
// filing). Archives and logs lead to /dev/null (micro_support.h); the
// status monitor is not connected.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "filing/archive_file.h"
#include "edition.h"
#include "listing/listing_row.h"
#include "micro_support.h"
#include "output/monitor_link.h"
#include "pass_acceptance.h"
#include "pass_records.h"
#include "run/receive_loop.h"
#include "routing/router.h"
#include "output/run_log.h"
#include "record/tlm_record.h"

namespace {

// Three benchmarks replay the same kind of in-memory delivery, built once before the timed loop.
// The two that file records create their SinkDirectories first, because it sets the environment
// and the links that the log and archives are to find; this start time must go to both it and
// RunLog::open, or the log name would miss its link. Log, archives and handlers outlive the loop,
// so their state carries over between iterations.
const prog::PassTime start_tim = prog::PassTime::parse("20060902120000").value();

void set_counts(benchmark::State &state, const std::vector<unsigned char> &d)
{
    // Assumes the delivery holds the full MAX_RECORDS; a shorter one would overstate the item
    // rate.
    state.SetItemsProcessed(state.iterations() * prog::rec::MAX_RECORDS);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(d.size()));
}

void BM_walk_delivery(benchmark::State &state)
{
    const auto d = bench::generated_delivery(prog::rec::MAX_RECORDS);
    for (auto _ : state) {
        unsigned sum = 0;
        // A walk is used up as it advances, so each iteration needs a new one.
        prog::rec::Walk walk(d);
        prog::rec::Record r;
        // The kind is looked at before next() takes the record, so the walk ends at the first
        // record that is not data.
        while (walk.peek_kind() == prog::rec::KIND_DATA && walk.next(r))
            sum += r.apid() + r.seq_count();
        benchmark::DoNotOptimize(sum);
    }
    set_counts(state, d);
}
BENCHMARK(BM_walk_delivery);

void BM_merge_delivery(benchmark::State &state)
{
    const auto d = bench::generated_delivery(prog::rec::MAX_RECORDS);
    // Declared before the log and archives, so it is destroyed after them and the links last as
    // long as they do.
    const bench::SinkDirectories dirs(d, start_tim);
    prog::RunLog log = prog::RunLog::open(start_tim, "a");
    prog::MonitorLink monitor;
    prog::ArchiveSet archives(&log);
    prog::Router router(merge::editions::principal.filing, prog::rec::CPN_PACKET, start_tim, archives, log, monitor);
    for (auto _ : state)
        prog::walk_delivery(d, log, [&](const prog::rec::Record &r, int index) { router.handle(r, index); });
    // Writes out what is still buffered here, outside the timed loop, instead of during a later
    // benchmark.
    std::fflush(stdout);
    set_counts(state, d);
}
BENCHMARK(BM_merge_delivery);

void BM_passfold_delivery(benchmark::State &state)
{
    const auto d = bench::generated_delivery(prog::rec::MAX_RECORDS);
    const bench::SinkDirectories dirs(d, start_tim);
    prog::RunLog log = prog::RunLog::open(start_tim, "w");
    prog::MonitorLink monitor;
    prog::ArchiveSet archives(&log);
    passfold::Filing filing{log, monitor, archives, passfold::time_window(start_tim, prog::PassTime())};
    prog::Listing listing;
    for (auto _ : state) {
        listing.delivery(0);
        prog::walk_delivery(d, log, [&](const prog::rec::Record &r, int index) {
            passfold::handle_record(filing, r, index, prog::rec::CPN_PACKET, listing.fetch());
        });
    }
    std::fflush(stdout);
    set_counts(state, d);
}
BENCHMARK(BM_passfold_delivery);

} // namespace
