// pass_records.cpp - the record handling of passfold.
#include "pass_records.h"

#include <cstdio>

#include "filing/dump_capture.h"
#include "listing/listing_row.h"
#include "run/record_faults.h"
#include "record/record_key.h"
#include "output/text_line.h"

namespace passfold {

namespace {

// " DMP <flag> <memory id>" on the row; the dump packet filed by the dump
// rules.
void capture_memory_dump(Filing &f, const prog::rec::Record &r)
{
    const prog::DumpFields d = prog::dump_fields(r);
    // "%4s %02X %02X" with "DMP"
    prog::TextLine(stdout).str("DMP", 4).ch(' ').hex(d.seq_flag, 2, true).ch(' ').hex(d.memory_id, 2, true);
    if (!d.dump_data || prog::sound_packet(r, f.log))
        prog::capture_dump(f.archives.dump, r);
}

// Files an accepted packet: into the run's one S-band file (opened by the
// first accepted packet, kept to the end of the run, not flushed per packet),
// a line in the run log, and the same packet to the monitor.
void file_packet(Filing &f, const prog::rec::Record &r, const Acceptance &a, unsigned char skip1,
                 unsigned seq_count, const PacketTime &t, unsigned record_vcid, bool transmit)
{
    prog::ArchiveFile &sts_file = f.archives.sband;
    if (!sts_file.is_open())
        sts_file.start(r);
    const auto packet = r.packet();
    const std::size_t written = sts_file.write(packet);
    // The log line is written for every accepted packet, also when the
    // S-band file could not be opened: the operator then sees the packet
    // with 0 (not written whole) and 0 bytes written, next to the
    // "Bad file open" report, instead of a packet that silently vanished.
    f.log.printf("%s\t%02u %02u %02u %5u %u %u %u %d %d %u\n", a.label,
                 static_cast<unsigned>(t.packet_hour), static_cast<unsigned>(t.packet_min),
                 static_cast<unsigned>(t.packet_sec), seq_count, unsigned{a.skip}, unsigned{skip1},
                 record_vcid, written == r.packet_len() ? 1 : 0, static_cast<int>(written),
                 unsigned{t.elapsed_seconds});
    f.log.flush();
    // The monitor shows the accepted packets live, whether or not the
    // archive could take them.
    if (transmit)
        f.monitor.send(packet);
}

} // namespace

// One data record: trace lines, the row, the acceptance decision, the row
// tail, and the filing of an accepted packet.
void handle_record(Filing &f, const prog::rec::Record &r, int index, int cpn_type, unsigned long fetch)
{
    const prog::Vcwk vcwk = prog::vcwk_of(r, cpn_type);
    {
        // "recv_data[lg] = 2\n", then "cpn_type = %d && vcwk[0] = %d\n" or
        // "cpn_type = %d && vcwk[0] = %d && vcwk[1] = %d\n"
        prog::TextLine line(stdout);
        line.str("recv_data[lg] = 2\ncpn_type = ").sdec(cpn_type).str(" && vcwk[0] = ").sdec(vcwk.b0);
        if (!prog::frame_service(cpn_type))
            line.str(" && vcwk[1] = ").sdec(vcwk.b1);
        line.ch('\n');
    }

    prog::print_row_lead(fetch, index);
    prog::print_time_fields(r);
    prog::print_vcid_column(r, cpn_type, vcwk);
    unsigned record_vcid = r.vcid();
    if (prog::frame_service(cpn_type)) {
        std::fprintf(stderr, "SETTING VCID TO 0 : %.2x \n", unsigned{vcwk.b0});
        record_vcid = 0;
    }
    const unsigned key = vcwk.key();
    prog::print_pass_information(r, key);
    const bool transmit = f.monitor.made();

    const unsigned seq_count = r.seq_count();
    const PacketTime t = packet_time(r, f.window);
    const Acceptance a = classify_packet(key, static_cast<int>(record_vcid),
                                                     static_cast<int>(seq_count), f.seq_memory);
    if (key == prog::rec::APID_DUMP)
        capture_memory_dump(f, r);

    const unsigned char skip1 = in_end_minute(f.window, t);
    // "  %s %u (%u:%u, %u:%u, %u)\n"
    prog::TextLine(stdout).str("  ").str(a.label).ch(' ').dec(skip1).str(" (")
        .dec(static_cast<unsigned>(f.window.end_hour)).ch(':').dec(static_cast<unsigned>(t.packet_hour))
        .str(", ").dec(static_cast<unsigned>(f.window.end_minute)).ch(':')
        .dec(static_cast<unsigned>(t.packet_min)).str(", ").dec(static_cast<unsigned>(t.packet_sec))
        .str(")\n");
    // A packet to be filed that its record does not hold whole is reported
    // and neither filed nor forwarded; its row is listed as ever.
    if (a.skip == 0 && skip1 == 0 && prog::sound_packet(r, f.log))
        file_packet(f, r, a, skip1, seq_count, t, record_vcid, transmit);
}

PassRows::PassRows(const Settings & /*settings*/, const prog::Request &req, prog::RunLog &log,
                   prog::ArchiveSet &archives, prog::MonitorLink &monitor)
    : filing_{log, monitor, archives, time_window(req.start_tim, req.end_tim)}
{
    std::printf("\n\nStarting at %s,  ending at %s\n", req.start_tim.c_str(), req.end_tim.c_str());
    const TimeWindow &w = filing_.window;
    log.printf("\n\nStart %s\nEnd %s\nend_hour %u\nend_minute %u\nstart_seconds %u\n",
               req.start_tim.c_str(), req.end_tim.c_str(), static_cast<unsigned>(w.end_hour),
               static_cast<unsigned>(w.end_minute), static_cast<unsigned>(w.start_seconds));
    log.flush();
}

} // namespace passfold
