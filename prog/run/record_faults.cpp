// record_faults.cpp - the reports of unsound packets and records.
#include "run/record_faults.h"

#include <cstdio>

namespace prog {

// Checks a packet's claimed length against the bytes its record holds, and words the reports of
// dropped data. Each report goes to standard error and the run log in the same words, and both are
// flushed at once.
bool sound_packet(const rec::Record &r, RunLog &log)
{
    const std::size_t held = r.unit().size();
    // Tested first, because the next test relies on a length taken from the header.
    if (held < rec::PKT_PRIMARY_LEN) {
        std::fprintf(stderr, "Packet dropped: its record holds %zu bytes, short of a packet header\n", held);
        log.printf("Packet dropped: its record holds %zu bytes, short of a packet header\n", held);
    } else if (r.packet_len() > held) {
        std::fprintf(stderr, "Packet dropped: APID %04X claims %u bytes, its record holds %zu\n", r.apid(),
                     r.packet_len(), held);
        log.printf("Packet dropped: APID %04X claims %u bytes, its record holds %zu\n", r.apid(),
                   r.packet_len(), held);
    } else {
        // A record may hold more than the packet claims; only a shortfall drops it.
        return true;
    }
    std::fflush(stderr);
    log.flush();
    return false;
}

void report_record_overrun(int index, std::size_t dropped, RunLog &log)
{
    // The index counts from 0 and the line from 1, so index 8 prints as 09/16.
    std::fprintf(stderr, "Record %02d/%02d runs past its delivery: %zu bytes dropped\n", index + 1,
                 rec::MAX_RECORDS, dropped);
    std::fflush(stderr);
    log.printf("Record %02d/%02d runs past its delivery: %zu bytes dropped\n", index + 1, rec::MAX_RECORDS,
               dropped);
    log.flush();
}

} // namespace prog
