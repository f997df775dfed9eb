// fuzz_passfold - passfold's listing of one data delivery: the record walk,
// the listing rows, the acceptance rules and time window, the filing of
// accepted packets and the dump capture.
//
// Input: one set-up byte, then the data of one data PDU as the telemetry
// receive delivers it.
//   bits 0-1  service of the request: packets, virtual channel, transfer
//             frames, packets (by one selector)
//   bit 2     the request has an empty end time
// The request runs from 09:30 to 10:30. The delivered bytes are held in a
// buffer of exactly their length, so a read past the delivery is caught.
// Archive files and the run log go to a scratch directory that is emptied
// after every input; the status monitor is not connected; standard output
// goes to /dev/null.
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
    if (size == 0 || size - 1 > rec::RECV_BUF_LEN)
        return -1;
    const unsigned setup = data[0];
    const int cpn_type = services[setup & 3u];
    const char *end_tim = (setup & 4u) != 0 ? "" : "20260817103000";
    const std::vector<unsigned char> delivery(data + 1, data + size);
    const int fd_before = fuzz::lowest_free_fd();
    {
        prog::RunLog log = prog::RunLog::open(start_tim, "w");
        prog::MonitorLink monitor;
        prog::ArchiveSet archives(&log);
        passfold::Filing filing{log, monitor, archives, prog::time_window(start_tim, end_tim)};
        prog::Listing listing;
        listing.delivery(0);
        prog::walk_delivery(delivery, log, [&](const rec::Record &r, int index) {
            passfold::handle_record(filing, r, index, cpn_type, listing.fetch());
        });
        std::fflush(stdout);
    }
    // Every archive file and the run log are closed with the run.
    fuzz::check(fuzz::lowest_free_fd() == fd_before);
    for (const std::string &d : dirs)
        fuzz::empty_dir(d);
    return 0;
}
