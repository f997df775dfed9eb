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
// The oracle: after each input, every X-band file written is whole CCSDS
// packets end to end, and no descriptor is left open. Archive files go to a
// scratch directory that is emptied after every input; standard output goes
// to /dev/null.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "archive_file.h"
#include "band_records.h"
#include "edition.h"
#include "fuzz_support.h"
#include "listing_row.h"
#include "receive_loop.h"
#include "run_log.h"
#include "tlm_record.h"

namespace {

constexpr std::array<int, 4> services{rec::CPN_PACKET, rec::CPN_VC, rec::CPN_FRAME, rec::CPN_PACKET};

std::string xband_dir;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::quiet_stdout();
    xband_dir = fuzz::scratch_subdir("xband");
    ::setenv("XBAND_ARCHIVE", xband_dir.c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return -1;
    const unsigned setup = data[0];
    const int cpn_type = services[setup & 3u];
    const bandfold::Edition &edition = (setup & 4u) != 0 ? bandfold::editions::mid : bandfold::editions::first;
    const auto deliveries = fuzz::deliveries({data + 1, size - 1}, rec::RECV_BUF_LEN);
    const int fd_before = fuzz::lowest_free_fd();
    {
        prog::begin_archive_run();
        prog::RunLog no_log;
        prog::ArchiveSet archives(nullptr);
        bandfold::MdFiling md{archives.xband, no_log, edition.md_rule};
        prog::Listing listing;
        for (const auto &d : deliveries) {
            listing.delivery(0);
            prog::walk_delivery(d, no_log, [&](const rec::Record &r, int index) {
                bandfold::handle_record(md, r, index, cpn_type, listing.fetch());
            });
        }
        std::fflush(stdout);
    }
    fuzz::check(fuzz::whole_files(xband_dir));
    // Every archive file is closed with the run.
    fuzz::check(fuzz::lowest_free_fd() == fd_before);
    fuzz::empty_dir(xband_dir);
    return 0;
}
