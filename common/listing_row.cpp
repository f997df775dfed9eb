// listing_row.cpp - the leading columns of a pass listing row, the table
// header and the end of a listing run.
#include "listing_row.h"

#include <cstdlib>

#include "ZAK_all.h"
#include "receive_loop.h"

namespace prog {

void print_table_header(std::FILE *out)
{
    std::fwrite(TABLE_HEADER.data(), 1, TABLE_HEADER.size(), out);
}

// The index counts from 0 and is shown from 1, so fetch 7 with index 0 starts the row "00007 01/".
// A fetch above 99999 widens the column.
void print_row_lead(unsigned long fetch, int index, std::FILE *out)
{
    std::fprintf(out, "%05lu %02u/%02u ", fetch, static_cast<unsigned>(index + 1),
                 static_cast<unsigned>(rec::MAX_RECORDS));
}

// Prints the nine time bytes as stored, two hex digits each with no conversion: 0x20 0x01 comes
// out as 2001.
void print_time_fields(const rec::Record &r, std::FILE *out)
{
    const auto t = [&r](std::size_t i) { return unsigned{r.at(rec::OFF_TIME + i)}; };
    std::fprintf(out, "%.2x%.2x/%.2x%.2x ", t(0), t(1), t(2), t(3));
    std::fprintf(out, "%.2x:%.2x:%.2x:%.2x:%.2x ", t(4), t(5), t(6), t(7), t(8));
}

// For a frame service the value comes from the caller's vcwk and the record is not read; otherwise
// vcwk is ignored.
void print_vcid_column(const rec::Record &r, int cpn_type, Vcwk vcwk, std::FILE *out)
{
    if (frame_service(cpn_type))
        std::fprintf(out, "<%.2x>", unsigned{vcwk.b0});
    else
        std::fprintf(out, "  %.2x ", unsigned{r.vcid()});
}

void print_pass_information(const rec::Record &r, unsigned key, std::FILE *out)
{
    const auto b = [&r](std::size_t off) { return unsigned{r.at(off)}; };
    std::fprintf(out, "  %2u ", b(rec::OFF_BAND));
    std::fprintf(out, " %2u ", b(rec::OFF_BRT));
    const std::size_t p = rec::OFF_PASSNO;
    std::fprintf(out, "%02X%02X%02X%02X%02X ", b(p), b(p + 1), b(p + 2), b(p + 3), b(p + 4));
    std::fprintf(out, "  %02X ", b(rec::OFF_ANT));
    const std::size_t g = rec::OFF_GRT;
    std::fprintf(out, "%.2x%.2x/%.2x%.2x ", b(g), b(g + 1), b(g + 2), b(g + 3));
    std::fprintf(out, "%.2x:%.2x:%.2x:%.2x ", b(g + 4), b(g + 5), b(g + 6), b(g + 7));
    const std::size_t a = rec::OFF_AUXTIME;
    std::fprintf(out, "%.2X%.2X%.2X%.2X%.2X%.2X ", b(a), b(a + 1), b(a + 2), b(a + 3), b(a + 4),
                 b(a + 5));
    // Offset within the record: the unit's start plus PKT_SECHDR.
    const std::size_t s = rec::OFF_UNIT + rec::PKT_SECHDR;
    std::fprintf(out, "%.2X%.2X%.2X%.2X ", b(s), b(s + 1), b(s + 2), b(s + 3));
    std::fprintf(out, "%04X ", key);
    // With a gathered standard output this only hands the row to its Gather; the bytes reach the
    // descriptor at a settle or when that buffer fills.
    std::fflush(out);
}

// Does not return: both paths end in std::exit, which runs the exit handlers but no destructors of
// locals, hence the explicit monitor.close() on success.
void finish_listing_run(MonitorLink &monitor)
{
    announce_close_request();
    const int rc = ZAK_tlm_close();
    if (rc != 0) {
        std::fprintf(stderr, "ZAK_tlm_close() Error [%d]\n", rc);
        std::fflush(stderr);
        std::exit(EXIT_CLOSE_FAILED);
    }
    monitor.close();
    std::fputs("Exiting\n", stderr);
    std::exit(0);
}

} // namespace prog
