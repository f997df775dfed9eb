// dump_capture.h - memory-dump packets (APID 0x320): one dump per file.
// A dump starts with its first part (0x40) or is whole in one packet (0xC0);
// middle (0x00) and last (0x80) parts continue the current dump file, so a
// dump file runs from one dump start to the next.
#pragma once

#include <optional>

#include "filing/archive_file.h"
#include "record/tlm_record.h"

namespace prog {

inline constexpr unsigned DUMP_FIRST = 0x40;
inline constexpr unsigned DUMP_WHOLE = 0xC0;

struct DumpFields {
    unsigned seq_flag;    // packet byte 12 AND 0xC0, kept in place
    unsigned memory_id;   // packet byte 9
    bool dump_data;       // packet byte 19 carries the dump mark (high nibble 0xE)
};

DumpFields dump_fields(const rec::Record &r);

// Files a dump packet: dump data that starts a dump starts a new dump file;
// every dump-data packet goes into the current dump file (its flush put off
// to the next wait, where the file then holds it, as at once before).
// A packet without the dump mark is not filed. Returns dump_fields(r).
DumpFields capture_dump(ArchiveFile &dmp, const rec::Record &r,
                        const std::optional<MonthDay> &operator_day = std::nullopt);

} // namespace prog
