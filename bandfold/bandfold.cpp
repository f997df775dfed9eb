// bandfold.cpp - main of bandfold and bandfold_mid: fetches a telemetry pass
// like merge, lists every record in the pass listing table, and files the
// mission-data packets (APIDs 0x1CA, 0x1CB) into X-band files, one per
// mission-data group. No run log; the monitor link is made and closed but
// nothing is sent on it.
#include <csignal>
#include <cstdio>

#include "archive_file.h"
#include "dialogue.h"
#include "edition.h"
#include "listing_row.h"
#include "md_grouping.h"
#include "monitor_link.h"
#include "receive_loop.h"
#include "record_faults.h"
#include "record_key.h"
#include "run_end.h"
#include "run_log.h"
#include "text_line.h"

#ifndef BANDFOLD_EDITION
#define BANDFOLD_EDITION first
#endif

namespace {

constexpr const bandfold::Edition &edition = bandfold::editions::BANDFOLD_EDITION;

// The mission-data files of the run and the state of the current group.
struct MdFiling {
    prog::ArchiveFile &md_file;
    prog::RunLog &log;  // where unsound packets are reported besides standard error
    unsigned md_packet_counter = 0;  // every mission-data packet, filed or not
    prog::MdGroups groups{};
};

// The row tail of a mission-data packet, the grouping rules, and the write.
// Every mission-data packet is written to the current file, repeats
// included; a packet of a group whose file could not be opened is not, nor
// one that its record does not hold whole (reported; it starts no group). A
// new file's line on the listing follows the row: the file's name, mid, msf
// and ssf.
void handle_mission_data(MdFiling &m, const rec::Record &r)
{
    const prog::MdPacket p = prog::md_packet(r);
    ++m.md_packet_counter;
    // "%05u   MD %05u  %02X\n"
    prog::TextLine(stdout).dec(m.md_packet_counter, 5, '0').str("   MD ").dec(r.seq_count(), 5, '0').str("  ")
        .hex(p.seq_flag, 2, true).ch('\n');
    if (!prog::sound_packet(r, m.log))
        return;
    if (prog::starts_md_file(edition.md_rule, m.groups, p)) {
        m.md_file.start(r);
        std::printf("\n%s %04X %u %u\n", m.md_file.name().c_str(), p.mid, p.msf, p.ssf);
        std::fflush(stdout);
    }
    std::fflush(stdout);
    m.md_file.write(r.packet());
}

prog::Ending run()
{
    prog::MonitorLink monitor = prog::start_up(prog::dialogue_current);
    prog::Request req;
    if (const auto status = prog::run_dialogue(prog::dialogue_current, monitor, req))
        return {*status};
    std::fputs(prog::request_summary(req).c_str(), stderr);

    prog::RunLog no_log;  // bandfold keeps no run log
    if (prog::open_telemetry(req, prog::session_current, no_log) != 0)
        return {prog::EXIT_OPEN_FAILED};

    prog::ArchiveSet archives(nullptr);
    MdFiling md{archives.xband, no_log};
    prog::Listing listing;
    const prog::LoopEnd how = prog::receive_until_close(
        no_log, [&](int pdu_kind) { listing.delivery(pdu_kind); },
        [&](const rec::Record &r, int index) {
            const prog::Vcwk vcwk = prog::vcwk_of(r, req.cpn_type);
            prog::print_row_lead(listing.fetch(), index);
            prog::print_time_fields(r);
            prog::print_vcid_column(r, req.cpn_type, vcwk);
            const unsigned key = vcwk.key();
            prog::print_pass_information(r, key);
            if (key == rec::APID_MD1 || key == rec::APID_MD2)
                handle_mission_data(md, r);
            else
                std::fputc('\n', stdout);
        });
    return prog::end_run(how, prog::session_current, {no_log, monitor, &archives});
}

} // namespace

int main()
{
    const prog::Ending end = run();
    if (end.signal != 0) {
        std::signal(end.signal, SIG_DFL);
        std::raise(end.signal);
    }
    return end.status;
}
