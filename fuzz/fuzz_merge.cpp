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
// The oracle: after each input, every archive file written and the monitor
// stream are whole CCSDS packets end to end, and no descriptor is left open.
// Archive files and the run log go to a scratch directory that is emptied
// after every input; the monitor link is a local socket pair; standard
// output goes to /dev/null.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "archive_file.h"
#include "fuzz_support.h"
#include "monitor_link.h"
#include "receive_loop.h"
#include "router.h"
#include "run_log.h"
#include "tlm_record.h"

#ifdef FUZZ_REAL
#include "settings.h"
#else
#include "edition.h"
#endif

namespace {

constexpr std::array<int, 4> services{rec::CPN_PACKET, rec::CPN_VC, rec::CPN_FRAME, rec::CPN_PACKET};
#ifdef FUZZ_REAL
constexpr std::array<const prog::RouterSettings *, 4> editions{&real::routing, &real::routing, &real::routing,
                                                               &real::routing};
#else
constexpr std::array<const prog::RouterSettings *, 4> editions{
    &merge::editions::principal, &merge::editions::brief, &merge::editions::seg, &merge::editions::hk};
#endif
constexpr const char *start_tim = "20260817093000";

std::array<std::string, 4> dirs;  // S-band, X-band, dump, run log

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::quiet_stdout();
    dirs = {fuzz::scratch_subdir("sband"), fuzz::scratch_subdir("xband"), fuzz::scratch_subdir("dump"),
            fuzz::scratch_subdir("log")};
    ::setenv("SBAND_ARCHIVE", dirs[0].c_str(), 1);
    ::setenv("XBAND_ARCHIVE", dirs[1].c_str(), 1);
    ::setenv("DUMP_ARCHIVE", dirs[2].c_str(), 1);
    ::setenv("ZAKN_LOG", dirs[3].c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return -1;
    const unsigned setup = data[0];
    const int cpn_type = services[setup & 3u];
    const prog::RouterSettings &edition = *editions[(setup >> 2) & 3u];
    const auto deliveries = fuzz::deliveries({data + 1, size - 1}, rec::RECV_BUF_LEN);
    const int fd_before = fuzz::lowest_free_fd();
    {
        fuzz::MonitorCapture capture;
        {
            prog::begin_archive_run();
            prog::RunLog log = prog::RunLog::open(start_tim, "a");
            prog::MonitorLink monitor = prog::MonitorLink::adopt(capture.link_fd());
            prog::ArchiveSet archives(&log);
            prog::Router router(edition, cpn_type, start_tim, archives, log, monitor);
            for (const auto &d : deliveries) {
                prog::walk_delivery(d, log, [&](const rec::Record &r, int index) { router.handle(r, index); });
                capture.drain();
            }
            std::fflush(stdout);
        }
        capture.drain();
        fuzz::check(fuzz::whole_packets(capture.got()));
    }
    for (std::size_t i = 0; i < 3; ++i)
        fuzz::check(fuzz::whole_files(dirs[i]));
    // Every archive file, the run log and the monitor link are closed with
    // the run.
    fuzz::check(fuzz::lowest_free_fd() == fd_before);
    for (const std::string &d : dirs)
        fuzz::empty_dir(d);
    return 0;
}
