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
// The request runs from 09:30 to 10:30. The oracle: after each input, every
// archive file written and the monitor stream are whole CCSDS packets end
// to end, and no descriptor is left open. Archive files and the run log go
// to a scratch directory that is emptied after every input; the monitor
// link is a local socket pair; standard output goes to /dev/null.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "archive_file.h"
#include "fuzz_support.h"
#include "listing_row.h"
#include "monitor_link.h"
#include "pass_acceptance.h"
#include "pass_records.h"
#include "receive_loop.h"
#include "run_log.h"
#include "tlm_record.h"

namespace {

constexpr std::array<int, 4> services{rec::CPN_PACKET, rec::CPN_VC, rec::CPN_FRAME, rec::CPN_PACKET};
constexpr const char *start_tim = "20260817093000";

std::array<std::string, 3> dirs;  // S-band, dump, run log

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::quiet_stdout();
    dirs = {fuzz::scratch_subdir("sband"), fuzz::scratch_subdir("dump"), fuzz::scratch_subdir("log")};
    ::setenv("SBAND_ARCHIVE", dirs[0].c_str(), 1);
    ::setenv("DUMP_ARCHIVE", dirs[1].c_str(), 1);
    ::setenv("ZAKN_LOG", dirs[2].c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return -1;
    const unsigned setup = data[0];
    const int cpn_type = services[setup & 3u];
    const char *end_tim = (setup & 4u) != 0 ? "" : "20260817103000";
    const auto deliveries = fuzz::deliveries({data + 1, size - 1}, rec::RECV_BUF_LEN);
    const int fd_before = fuzz::lowest_free_fd();
    {
        fuzz::MonitorCapture capture;
        {
            prog::begin_archive_run();
            prog::RunLog log = prog::RunLog::open(start_tim, "w");
            prog::MonitorLink monitor = prog::MonitorLink::adopt(capture.link_fd());
            prog::ArchiveSet archives(&log);
            passfold::Filing filing{log, monitor, archives, prog::time_window(start_tim, end_tim)};
            prog::Listing listing;
            for (const auto &d : deliveries) {
                listing.delivery(0);
                prog::walk_delivery(d, log, [&](const rec::Record &r, int index) {
                    passfold::handle_record(filing, r, index, cpn_type, listing.fetch());
                });
                capture.drain();
            }
            std::fflush(stdout);
        }
        capture.drain();
        fuzz::check(fuzz::whole_packets(capture.got()));
    }
    fuzz::check(fuzz::whole_files(dirs[0]) && fuzz::whole_files(dirs[1]));
    // Every archive file, the run log and the monitor link are closed with
    // the run.
    fuzz::check(fuzz::lowest_free_fd() == fd_before);
    for (const std::string &d : dirs)
        fuzz::empty_dir(d);
    return 0;
}
