// listing_row.h - the pass listing of passfold and bandfold: a fixed-column
// table with a header line after every delivery and one row per data record.
// The leading columns are the same in both programs; each program ends the
// row with its own tail.
//
//   Fetch Data   GRT?                    VCID Band Brt passno     ant GRT ...
//   00001 01/16  2006/0234 12:34:56:78:90   01    3   7 0000000001  01 ...
//   col 1 col 2  col 3     col 4           col 5 ...
//
// Columns 3 to 14 are printed from the raw record bytes with no validation:
// BCD bytes printed with lower-case hex show their two decimal digits, bytes
// that are not BCD show as their hex digits.
#pragma once

#include <cstdio>
#include <string_view>

#include "record/record_key.h"
#include "record/tlm_record.h"

namespace prog {

// The table header, 137 bytes with its newline.
inline constexpr std::string_view TABLE_HEADER =
    "Fetch  Data                     GRT? VCID Band Brt     passno  ant                   GRT"
    "         Time     Time APID   Cnt Type   Seq Flg\n";
static_assert(TABLE_HEADER.size() == 137);

// The header in one write.
void print_table_header(std::FILE *out = stdout);

// Columns 1 and 2 ("%05lu %02u/%02u "): the fetch count and the position of
// the record in its delivery (index 0 to 15), over the constant 16.
void print_row_lead(unsigned long fetch, int index, std::FILE *out = stdout);

// Columns 3 and 4: rec_time's year and day, then hour, minute, second and
// the two fraction bytes.
void print_time_fields(const rec::Record &r, std::FILE *out = stdout);

// Column 5: the frame's VCID in angle brackets for the frame services, the
// record's rec_vcid for the packet services.
void print_vcid_column(const rec::Record &r, int cpn_type, Vcwk vcwk, std::FILE *out = stdout);

// Columns 6 to 14 (band, bit rate, pass number, antenna, ground reception
// time, aux time, packet bytes 6-9, the record key), then a flush.
void print_pass_information(const rec::Record &r, unsigned key, std::FILE *out = stdout);

// The counting of a listing run: the fetch count of column 1 is the number of
// data deliveries received so far, this one included.
class Listing {
public:
    // After the receive lines of a delivery: the table header, and one more
    // fetch for a data delivery.
    void delivery(int pdu_kind, std::FILE *out = stdout)
    {
        print_table_header(out);
        if (pdu_kind == 0)
            ++fetch_;
    }
    unsigned long fetch() const { return fetch_; }

private:
    unsigned long fetch_ = 0;
};

} // namespace prog
