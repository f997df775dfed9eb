// fuzz_merge - merge's handling of the deliveries of a run (its editions, and
// real's with FUZZ_REAL): the record walk, the record lines, routing,
// duplicate tests, archive files, run log, the monitor feed. State carries
// across the deliveries of one input as in a run (repeats, groups, dumps).
//
// Input: one set-up byte, then deliveries (fuzz_support.h: a 2-byte length
// and the data of one data PDU, as the telemetry receive delivers it).
//   bits 0-1  service of the request: packets, virtual channel, transfer
//             frames, packets (by one selector)
//   bits 2-3  edition: merge, merge_brief, merge_seg, merge_hk (not with
//             FUZZ_REAL)
//   bits 4-7  a slow monitor, a full disk (record_runs.h)
// The oracle (record_runs.h): after each input, every archive file written
// and the monitor stream are whole CCSDS packets end to end, and no
// descriptor is left open. Archive files and the run log are files in
// memory, the monitor link a socket in memory (mem_files.h).
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "filing/archive_file.h"
#include "run/run_outputs.h"
#include "output/monitor_link.h"
#include "record/pass_time.h"
#include "run/receive_loop.h"
#include "record_runs.h"
#include "routing/router.h"
#include "output/run_log.h"
#include "record/tlm_record.h"

#ifdef FUZZ_REAL
#include "settings.h"
#else
#include "edition.h"
#endif

namespace {

constexpr std::array<int, 4> services{prog::rec::CPN_PACKET, prog::rec::CPN_VC, prog::rec::CPN_FRAME, prog::rec::CPN_PACKET};
#ifdef FUZZ_REAL
constexpr std::array<const prog::RouterSettings *, 4> editions{&real::program.filing, &real::program.filing,
                                                               &real::program.filing, &real::program.filing};
#else
constexpr std::array<const prog::RouterSettings *, 4> editions{
    &merge::editions::principal.filing, &merge::editions::brief.filing, &merge::editions::seg.filing,
    &merge::editions::hk.filing};
#endif
constexpr std::string_view start_text = "20260817093000";

fuzz::RecordRuns *runs = nullptr;
// The run's outputs (archive files, run log, monitor link), in static
// storage: built anew for each input without a large stack frame to poison
// and unpoison. The standard streams stay as they are.
std::optional<prog::RunOutputs> outputs;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    static fuzz::RecordRuns r{{"sband", "SBAND_ARCHIVE", true},
                              {"xband", "XBAND_ARCHIVE", true},
                              {"dump", "DUMP_ARCHIVE", true},
                              {"log", "ZAKN_LOG", false}};
    runs = &r;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return -1;
    const unsigned setup = data[0];
    const int cpn_type = services[setup & 3u];
    const prog::RouterSettings &edition = *editions[(setup >> 2) & 3u];
    static const prog::PassTime start_tim = prog::PassTime::parse(start_text).value();
    const auto deliveries = fuzz::deliveries({data + 1, size - 1}, prog::rec::RECV_BUF_LEN);
    // Every archive file, the run log and the monitor link are closed with
    // the run.
    runs->run(setup, [&](int monitor_fd) {
        prog::begin_archive_run();
        prog::RunOutputs &out = outputs.emplace(false);
        prog::RunLog &log = out.log = prog::RunLog::open(start_tim, "a");
        out.monitor.open(monitor_fd);
        prog::ArchiveSet &archives = out.open_archives(&log);
        {
            prog::Router router(edition, cpn_type, start_tim, archives, log, out.monitor);
            for (const auto &d : deliveries) {
                prog::walk_delivery(d, log, [&](const prog::rec::Record &r, int index) { router.handle(r, index); });
                // the programs' wait between deliveries: what was kept goes out
                out.settle();
            }
            std::fflush(stdout);
        }
        outputs.reset();
    });
    return 0;
}
