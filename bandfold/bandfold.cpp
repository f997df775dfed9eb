// bandfold.cpp - main of bandfold and bandfold_mid: fetches a telemetry pass
// like merge, lists every record in the pass listing table, and files the
// mission-data packets (APIDs 0x1CA, 0x1CB) into X-band files, one per
// mission-data group. No run log; the monitor link is made and closed but
// nothing is sent on it.
#include <cstdio>
#include <string>

#include "ZAK_all.h"
#include "archive_file.h"
#include "dialogue.h"
#include "gathered_output.h"
#include "edition.h"
#include "listing_row.h"
#include "monitor_link.h"
#include "prog_env.h"
#include "receive_loop.h"
#include "record_key.h"
#include "run_log.h"
#include "text_line.h"

#ifndef BANDFOLD_EDITION
#define BANDFOLD_EDITION first
#endif

namespace {

constexpr const bandfold::Edition &edition = bandfold::editions::BANDFOLD_EDITION;

// CCSDS sequence flags
constexpr unsigned SEQ_FIRST = 1;
constexpr unsigned SEQ_LAST = 2;

// The mission-data files of the run and the state of the current group.
struct MdFiling {
    std::string xband_prefix = prog::env_or_empty("XBAND_ARCHIVE");
    prog::ArchiveFile md_file;
    unsigned md_packet_counter = 0;  // every mission-data packet, filed or not
    bool got_md_start = false;       // a group is open
    // Identifiers of the last first segment; -1 (never a 16-bit value) at
    // start and when a group was opened by another kind of segment.
    int previous_md_mid = -1;
    int previous_md_rid = -1;
};

bool start_flag(unsigned f)
{
    return f == 1 || f == 3;
}

// A new file for the group that this record begins, and its line on the
// listing: the file's name, mid, msf and ssf.
void start_md_file(MdFiling &m, const rec::Record &r, unsigned mid, unsigned msf, unsigned ssf)
{
    prog::open_file(m.md_file, m.xband_prefix, r);
    std::printf("\n%s %04X %u %u\n", m.md_file.name.c_str(), mid, msf, ssf);
    std::fflush(stdout);
}

// The row tail of a mission-data packet, the grouping rules, and the write.
// Every mission-data packet is written to the current file, repeats
// included; a packet of a group whose file could not be opened is not.
void handle_mission_data(MdFiling &m, const rec::Record &r)
{
    const unsigned msf = r.md_msf();
    const unsigned ssf = r.md_ssf();
    const unsigned mid = r.md_mid();
    ++m.md_packet_counter;
    const unsigned seq_count = r.seq_count();
    const unsigned seq_flag = r.seq_flags();
    // "%05u   MD %05u  %02X\n"
    prog::TextLine(stdout).dec(m.md_packet_counter, 5, '0').str("   MD ").dec(seq_count, 5, '0').str("  ")
        .hex(seq_flag, 2, true).ch('\n');

    const bool start_mark = start_flag(msf) || start_flag(ssf);
    if (seq_flag == SEQ_FIRST) {
        const int rid = edition.rid_splits_groups
                            ? static_cast<int>(r.md_rid())
                            : -1;
        m.got_md_start = true;
        const bool changed = static_cast<int>(mid) != m.previous_md_mid ||
                             (edition.rid_splits_groups && rid != m.previous_md_rid);
        if (start_mark && changed)
            start_md_file(m, r, mid, msf, ssf);
        m.previous_md_mid = static_cast<int>(mid);
        m.previous_md_rid = rid;
    } else {
        // A continuation, last or unsegmented packet with no group open
        // opens a group of its own.
        if (!m.got_md_start) {
            m.got_md_start = true;
            m.previous_md_mid = -1;
            m.previous_md_rid = -1;
            start_md_file(m, r, mid, msf, ssf);
        }
        if (seq_flag == SEQ_LAST)
            m.got_md_start = false;
    }
    std::fflush(stdout);
    m.md_file.write(r.packet());
}

} // namespace

int main()
{
    prog::gather_standard_output();
    prog::MonitorLink monitor = prog::start_up(prog::dialogue_current);
    const prog::Request req = prog::run_dialogue(prog::dialogue_current, monitor);
    std::fputs(prog::request_summary(req).c_str(), stderr);

    prog::RunLog no_log;  // bandfold keeps no run log
    prog::open_telemetry(req, prog::session_current, no_log);

    MdFiling md;
    prog::Listing listing;
    prog::receive_until_close(
        prog::session_current, no_log, [&](int pdu_kind) { listing.delivery(pdu_kind); },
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
    prog::finish_listing_run(monitor);
}
