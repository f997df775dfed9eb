// record_lines.cpp - the listing line head of a data record and the run
// log's "First packet" line.
#include "record_lines.h"

#include "listing_row.h"

namespace prog {

namespace {

// Returns unsigned, the type that %x takes from a variadic call, so callers can pass the result
// straight to printf.
unsigned time_byte(const rec::Record &r, std::size_t i)
{
    return r.at(rec::OFF_TIME + i);
}

} // namespace

// With a frame service the line ends here; otherwise it ends in a tab, leaving the line open for
// what the caller prints next.
void print_record_header(const rec::Record &r, int index, int cpn_type, Vcwk vcwk, std::FILE *out)
{
    const auto t = [&r](std::size_t i) { return time_byte(r, i); };
    // The index counts from 0 and is shown from 1: index 0 prints as 01.
    std::fprintf(out, "Data [%02d/%02d] : ", index + 1, rec::MAX_RECORDS);
    // Hex output shows each byte's two digits unchanged: bytes 20 24 03 15 (hex) give "2024/0315
    // ".
    std::fprintf(out, "[%.2x%.2x/%.2x%.2x ", t(0), t(1), t(2), t(3));
    std::fprintf(out, "%.2x:%.2x:%.2x:%.2x:%.2x]", t(4), t(5), t(6), t(7), t(8));
    if (frame_service(cpn_type))
        std::fprintf(out, " : VCID [%.2x]\n", unsigned{vcwk.b0});
    else
        std::fprintf(out, " : VCID [%.2x] : APID [%.2x%.2x]\t", unsigned{r.vcid()},
                     unsigned{vcwk.b0}, unsigned{vcwk.b1});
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
    // RunLog::printf does not flush, so both pieces are pushed out together here.
    log.flush();
}

} // namespace prog
