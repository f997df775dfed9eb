// listing_row.cpp - the leading columns of a pass listing row and the table
// header.
#include "listing/listing_row.h"

#include "output/text_line.h"

namespace prog {

// Prints the leading columns of a listing row as fixed-width text, straight from the record's
// bytes. A row is built by calling the lead, time, VCID and pass-information printers in that
// order on one stream; they share no state, and only the last one flushes.
void print_table_header(std::FILE *out)
{
    std::fwrite(TABLE_HEADER.data(), 1, TABLE_HEADER.size(), out);
}

void print_row_lead(unsigned long fetch, int index, std::FILE *out)
{
    // "%05lu %02u/%02u "
    TextLine(out).dec(fetch, 5, '0').ch(' ').dec(static_cast<unsigned>(index + 1), 2, '0').ch('/')
        .dec(static_cast<unsigned>(rec::MAX_RECORDS), 2, '0').ch(' ');
}

// Bytes 20 06 02 34 12 34 56 78 90 print as "2006/0234 12:34:56:78:90 ".
void print_time_fields(const rec::Record &r, std::FILE *out)
{
    const auto t = [&r](std::size_t i) { return r.at(rec::OFF_TIME + i); };
    TextLine line(out);
    // "%.2x%.2x/%.2x%.2x " "%.2x:%.2x:%.2x:%.2x:%.2x "
    line.hex(t(0), 2).hex(t(1), 2).ch('/').hex(t(2), 2).hex(t(3), 2).ch(' ');
    line.hex(t(4), 2).ch(':').hex(t(5), 2).ch(':').hex(t(6), 2).ch(':').hex(t(7), 2).ch(':');
    line.hex(t(8), 2).ch(' ');
}

void print_vcid_column(const rec::Record &r, int cpn_type, Vcwk vcwk, std::FILE *out)
{
    // The service type picks the source: vcwk is read only for frame services, the record's own
    // VCID only otherwise.
    if (frame_service(cpn_type))
        TextLine(out).ch('<').hex(vcwk.b0, 2).ch('>');  // "<%.2x>"
    else
        TextLine(out).str("  ").hex(r.vcid(), 2).ch(' ');  // "  %.2x "
}

void print_pass_information(const rec::Record &r, unsigned key, std::FILE *out)
{
    const auto b = [&r](std::size_t off) { return r.at(off); };
    {
        // The inner block destroys the TextLine before the fflush, so anything its destructor
        // writes is flushed too.
        TextLine line(out);
        line.str("  ").dec(b(rec::OFF_BAND), 2).ch(' ');  // "  %2u "
        line.ch(' ').dec(b(rec::OFF_BRT), 2).ch(' ');     // " %2u "
        // Upper-case hex here, lower-case in the reception time below: a byte 0xAB shows as AB
        // here, ab there.
        for (std::size_t i = 0; i < rec::PASSNO_LEN; ++i)  // "%02X%02X%02X%02X%02X "
            line.hex(b(rec::OFF_PASSNO + i), 2, true);
        line.ch(' ');
        line.str("  ").hex(b(rec::OFF_ANT), 2, true).ch(' ');  // "  %02X "
        const std::size_t g = rec::OFF_GRT;
        // "%.2x%.2x/%.2x%.2x " "%.2x:%.2x:%.2x:%.2x "
        line.hex(b(g), 2).hex(b(g + 1), 2).ch('/').hex(b(g + 2), 2).hex(b(g + 3), 2).ch(' ');
        line.hex(b(g + 4), 2).ch(':').hex(b(g + 5), 2).ch(':').hex(b(g + 6), 2).ch(':');
        line.hex(b(g + 7), 2).ch(' ');
        for (std::size_t i = 0; i < rec::AUXTIME_LEN; ++i)  // "%.2X" x 6, then " "
            line.hex(b(rec::OFF_AUXTIME + i), 2, true);
        line.ch(' ');
        // The header offset counts from the packet's start, so the packet's place in the record is
        // added.
        const std::size_t s = rec::OFF_UNIT + rec::PKT_SECHDR;
        for (std::size_t i = 0; i < 4; ++i)  // "%.2X" x 4, then " "
            line.hex(b(s + i), 2, true);
        line.ch(' ');
        line.hex(key, 4, true).ch(' ');  // "%04X "
    }
    std::fflush(out);
}

} // namespace prog
