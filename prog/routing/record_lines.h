// record_lines.h - what merge and real write about a data record: the head of
// its listing line on standard output, and the run log's line for the record
// that starts an S-band file.
#pragma once

#include <cstdio>

#include "record/record_key.h"
#include "output/run_log.h"
#include "record/tlm_record.h"

namespace prog {

// "Data [nn/16] : [yyyy/dddd hh:mm:ss:ff:ff]" then, for the frame services,
// " : VCID [vv]\n", for the packet services " : VCID [vv] : APID [aaaa]\t";
// flushed. index: 0 to 15 in its delivery.
void print_record_header(const rec::Record &r, int index, int cpn_type, Vcwk vcwk,
                         std::FILE *out = stdout);

// The two forms of the "First packet" line: a status packet writes the
// bracket form ("yyyy/dddd hh:mm:ss:ff:ff]"), a spacecraft packet (and the
// status packet of an S-band file change) the dash form
// ("yyyy/dddd-hh:mm:ss:ff:ff"). Written and flushed when the log is open.
enum class FirstPacketForm { bracket, dash };
void log_first_packet(RunLog &log, const rec::Record &r, FirstPacketForm form);

} // namespace prog
