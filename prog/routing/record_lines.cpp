// record_lines.cpp - the listing line head of a data record and the run
// log's "First packet" line.
#include "routing/record_lines.h"

#include "output/text_line.h"

namespace prog {

namespace {

// BCD digits read correctly when a byte is printed in hex: 0x01 0x23 comes out as day 0123. A
// record too short to hold byte i gives 00.
unsigned time_byte(const rec::Record &r, std::size_t i)
{
    return r.at(rec::OFF_TIME + i);
}

} // namespace

void print_record_header(const rec::Record &r, int index, int cpn_type, Vcwk vcwk, std::FILE *out)
{
    const auto t = [&r](std::size_t i) { return time_byte(r, i); };
    {
        // The inner block ends the TextLine before the fflush below, so the line head is complete
        // when stdout is flushed. Index 0 prints as 01/16.
        TextLine line(out);
        // "Data [%02d/%02d] : "
        line.str("Data [").sdec(index + 1, 2, '0').ch('/').sdec(rec::MAX_RECORDS, 2, '0').str("] : ");
        // "[%.2x%.2x/%.2x%.2x " "%.2x:%.2x:%.2x:%.2x:%.2x]"
        line.ch('[').hex(t(0), 2).hex(t(1), 2).ch('/').hex(t(2), 2).hex(t(3), 2).ch(' ');
        line.hex(t(4), 2).ch(':').hex(t(5), 2).ch(':').hex(t(6), 2).ch(':').hex(t(7), 2).ch(':');
        line.hex(t(8), 2).ch(']');
        // For frames b0 is already the VCID; for packets it holds the APID's top three bits, so
        // the VCID comes from the record header and 0x5C4 prints as [05c4]. The packet form stays
        // open for the router's text.
        if (frame_service(cpn_type))  // " : VCID [%.2x]\n"
            line.str(" : VCID [").hex(vcwk.b0, 2).str("]\n");
        else  // " : VCID [%.2x] : APID [%.2x%.2x]\t"
            line.str(" : VCID [").hex(r.vcid(), 2).str("] : APID [").hex(vcwk.b0, 2).hex(vcwk.b1, 2).str("]\t");
    }
    std::fflush(out);
}

void log_first_packet(RunLog &log, const rec::Record &r, FirstPacketForm form)
{
    const auto t = [&r](std::size_t i) { return time_byte(r, i); };
    if (form == FirstPacketForm::bracket) {
        log.printf("First packet %.2x%.2x/%.2x%.2x ", t(0), t(1), t(2), t(3));
        log.printf("%.2x:%.2x:%.2x:%.2x:%.2x]\n", t(4), t(5), t(6), t(7), t(8));
    } else {
        log.printf("First packet %.2x%.2x/%.2x%.2x-", t(0), t(1), t(2), t(3));
        log.printf("%.2x:%.2x:%.2x:%.2x:%.2x\n", t(4), t(5), t(6), t(7), t(8));
    }
    log.flush();
}

} // namespace prog
