// fuzz_merge - merge's handling of one data delivery: the record walk, the
// record lines, routing, duplicate tests, archive files, run log.
//
// Input: one set-up byte, then the data of one data PDU as the telemetry
// receive delivers it.
//   bits 0-1  service of the request: packets, virtual channel, transfer
//             frames, packets (by one selector)
//   bits 2-3  edition: merge, merge_brief, merge_seg, merge_hk
// The delivered bytes are held in a buffer of exactly their length, so a read
// past the delivery is caught. Archive files and the run log go to a scratch
// directory that is emptied after every input; the status monitor is not
// connected; standard output goes to /dev/null.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "archive_file.h"
#include "edition.h"
#include "fuzz_support.h"
#include "monitor_link.h"
#include "receive_loop.h"
#include "router.h"
#include "run_log.h"
#include "tlm_record.h"

namespace {

constexpr std::array<int, 4> services{rec::CPN_PACKET, rec::CPN_VC, rec::CPN_FRAME, rec::CPN_PACKET};
constexpr std::array<const prog::RouterSettings *, 4> editions{
    &merge::editions::principal, &merge::editions::brief, &merge::editions::seg, &merge::editions::hk};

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
    if (size == 0 || size - 1 > rec::RECV_BUF_LEN)
        return -1;
    const unsigned setup = data[0];
    const int cpn_type = services[setup & 3u];
    const prog::RouterSettings &edition = *editions[(setup >> 2) & 3u];
    const std::vector<unsigned char> delivery(data + 1, data + size);
    const int fd_before = fuzz::lowest_free_fd();
    {
        prog::RunLog log = prog::RunLog::open("20260817093000", "w");
        prog::MonitorLink monitor;
        prog::ArchiveSet archives(&log);
        prog::Router router(edition, cpn_type, "20260817093000", archives, log, monitor);
        prog::walk_delivery(delivery, log, [&](const rec::Record &r, int index) { router.handle(r, index); });
        std::fflush(stdout);
    }
    // Every archive file and the run log are closed with the run.
    fuzz::check(fuzz::lowest_free_fd() == fd_before);
    for (const std::string &d : dirs)
        fuzz::empty_dir(d);
    return 0;
}
