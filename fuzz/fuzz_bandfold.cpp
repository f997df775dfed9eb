// fuzz_bandfold - bandfold's listing of the deliveries of a run: the record
// walk, the listing rows, and the grouping and filing of mission data into
// X-band files (both editions' rules). State carries across the deliveries
// of one input as in a run (groups, the current file).
//
// Input: one set-up byte, then deliveries (fuzz_support.h: a 2-byte length
// and the data of one data PDU, as the telemetry receive delivers it).
//   bits 0-1  service of the request: packets, virtual channel, transfer
//             frames, packets (by one selector)
//   bit 2     edition: bandfold (groups by mid and rid), bandfold_mid
//   bits 5-7  a full disk (record_runs.h)
// The oracle (record_runs.h): after each input, every X-band file written is
// whole CCSDS packets end to end, and no descriptor is left open. Archive
// files are files in memory (mem_files.h).
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "filing/archive_file.h"
#include "band_records.h"
#include "band_editions.h"
#include "run/run_outputs.h"
#include "listing/listing_row.h"
#include "run/receive_loop.h"
#include "record_runs.h"
#include "output/run_log.h"
#include "record/tlm_record.h"

namespace {

constexpr std::array<int, 4> services{prog::rec::CPN_PACKET, prog::rec::CPN_VC, prog::rec::CPN_FRAME, prog::rec::CPN_PACKET};

fuzz::RecordRuns *runs = nullptr;
// The run's archive files, in static storage: built anew for each input
// without a large stack frame to poison and unpoison.
std::optional<prog::RunOutputs> outputs;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    static fuzz::RecordRuns r{{"xband", "XBAND_ARCHIVE", true}};
    runs = &r;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return -1;
    const unsigned setup = data[0];
    const int cpn_type = services[setup & 3u];
    const bandfold::Edition &edition =
        (setup & 4u) != 0 ? bandfold::editions::mid.filing : bandfold::editions::first.filing;
    const auto deliveries = fuzz::deliveries({data + 1, size - 1}, prog::rec::RECV_BUF_LEN);
    // Every archive file is closed with the run.
    runs->run(setup, [&](int monitor_fd) {
        ::close(monitor_fd);  // bandfold feeds no monitor
        prog::begin_archive_run();
        prog::RunOutputs &out = outputs.emplace(false);
        prog::RunLog &no_log = out.log;  // never opened
        prog::ArchiveSet &archives = out.open_archives(nullptr);
        {
            bandfold::MdFiling md{archives.xband, no_log, edition.md_rule};
            prog::Listing listing;
            for (const auto &d : deliveries) {
                listing.delivery(0);
                prog::walk_delivery(d, no_log, [&](const prog::rec::Record &r, int index) {
                    bandfold::handle_record(md, r, index, cpn_type, listing.fetch());
                });
                out.settle();
            }
            std::fflush(stdout);
        }
        outputs.reset();
    });
    return 0;
}
