// band_records.cpp - the record handling of bandfold.
#include "band_records.h"

#include <cstdio>

#include "band_filing.h"
#include "listing/listing_row.h"
#include "run/record_faults.h"
#include "record/record_key.h"
#include "output/text_line.h"

namespace bandfold {

namespace {

// The row tail of a mission-data packet, the grouping rules, and the write.
// Every mission-data packet is written to the current file, repeats
// included; a packet of a group whose file could not be opened is not, nor
// one that its record does not hold whole (reported; it starts no group). A
// new file's line on the listing follows the row: the file's name, mid, msf
// and ssf.
void handle_mission_data(MdFiling &m, const prog::rec::Record &r)
{
    const prog::MdPacket p = prog::md_packet(r);
    ++m.md_packet_counter;
    // "%05u   MD %05u  %02X\n"
    prog::TextLine(stdout).dec(m.md_packet_counter, 5, '0').str("   MD ").dec(r.seq_count(), 5, '0').str("  ")
        .hex(p.seq_flag, 2, true).ch('\n');
    if (!prog::sound_packet(r, m.log))
        return;
    if (prog::starts_md_file(m.rule, m.groups, p)) {
        m.md_file.start(r);
        std::printf("\n%s %04X %u %u\n", m.md_file.name().c_str(), p.mid, p.msf, p.ssf);
        std::fflush(stdout);
    }
    std::fflush(stdout);
    m.md_file.write(r.packet());
}

} // namespace

void handle_record(MdFiling &m, const prog::rec::Record &r, int index, int cpn_type, unsigned long fetch)
{
    const prog::Vcwk vcwk = prog::vcwk_of(r, cpn_type);
    prog::print_row_lead(fetch, index);
    prog::print_time_fields(r);
    prog::print_vcid_column(r, cpn_type, vcwk);
    const unsigned key = vcwk.key();
    prog::print_pass_information(r, key);
    if (filing.files_xband(key))
        handle_mission_data(m, r);
    else
        std::fputc('\n', stdout);
}

} // namespace bandfold
