// fuzz_passfold - passfold's listing of the deliveries of a run: the record
// walk, the listing rows, the acceptance rules and time window, the filing
// of accepted packets and the dump capture. State carries across the
// deliveries of one input as in a run (repeats, the S-band file, dumps).
//
// Input: one set-up byte, then deliveries (fuzz_support.h: a 2-byte length
// and the data of one data PDU, as the telemetry receive delivers it).
//   bits 0-1  service of the request: packets, virtual channel, transfer
//             frames, packets (by one selector)
//   bit 2     the request has an empty end time
//   bits 4-7  a slow monitor, a full disk (record_runs.h)
// The request runs from 09:30 to 10:30. The oracle (record_runs.h): after
// each input, every archive file written and the monitor stream are whole
// CCSDS packets end to end, and no descriptor is left open. Archive files
// and the run log are files in memory, the monitor link a socket in memory
// (mem_files.h).
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "filing/archive_file.h"
#include "run/run_outputs.h"
#include "listing/listing_row.h"
#include "output/monitor_link.h"
#include "record/pass_time.h"
#include "pass_acceptance.h"
#include "pass_records.h"
#include "run/receive_loop.h"
#include "record_runs.h"
#include "output/run_log.h"
#include "record/tlm_record.h"

namespace {

constexpr std::array<int, 4> services{prog::rec::CPN_PACKET, prog::rec::CPN_VC, prog::rec::CPN_FRAME, prog::rec::CPN_PACKET};
constexpr std::string_view start_text = "20260817093000";

fuzz::RecordRuns *runs = nullptr;
// The run's archive files, in static storage: built anew for each input
// without a large stack frame to poison and unpoison.
std::optional<prog::RunOutputs> outputs;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    static fuzz::RecordRuns r{
        {"sband", "SBAND_ARCHIVE", true}, {"dump", "DUMP_ARCHIVE", true}, {"log", "ZAKN_LOG", false}};
    runs = &r;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return -1;
    const unsigned setup = data[0];
    const int cpn_type = services[setup & 3u];
    static const prog::PassTime start_tim = prog::PassTime::parse(start_text).value();
    const prog::PassTime end_tim = prog::PassTime::parse((setup & 4u) != 0 ? "" : "20260817103000").value();
    const auto deliveries = fuzz::deliveries({data + 1, size - 1}, prog::rec::RECV_BUF_LEN);
    // Every archive file, the run log and the monitor link are closed with
    // the run.
    runs->run(setup, [&](int monitor_fd) {
        prog::begin_archive_run();
        prog::RunOutputs &out = outputs.emplace(false);
        prog::RunLog &log = out.log = prog::RunLog::open(start_tim, "w");
        out.monitor.open(monitor_fd);
        prog::ArchiveSet &archives = out.open_archives(&log);
        {
            passfold::Filing filing{log, out.monitor, archives, passfold::time_window(start_tim, end_tim)};
            prog::Listing listing;
            for (const auto &d : deliveries) {
                listing.delivery(0);
                prog::walk_delivery(d, log, [&](const prog::rec::Record &r, int index) {
                    passfold::handle_record(filing, r, index, cpn_type, listing.fetch());
                });
                // the programs' wait between deliveries: what was kept goes out
                out.settle();
            }
            std::fflush(stdout);
        }
        outputs.reset();
    });
    return 0;
}
