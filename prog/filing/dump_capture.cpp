// dump_capture.cpp - the dump-file rules.
#include "filing/dump_capture.h"

namespace prog {

DumpFields dump_fields(const rec::Record &r)
{
    return DumpFields{
        unsigned{r.pkt(rec::PKT_DUMP_SEQ)} & 0xC0u,
        r.pkt(rec::PKT_DUMP_MEMID),
        (r.pkt(rec::PKT_DUMP_MARK) & 0xF0u) == 0xE0u,
    };
}

DumpFields capture_dump(ArchiveFile &dmp, const rec::Record &r, const std::optional<MonthDay> &operator_day)
{
    const DumpFields f = dump_fields(r);
    if (!f.dump_data)
        return f;
    if (f.seq_flag == DUMP_FIRST || f.seq_flag == DUMP_WHOLE)
        dmp.start(r, operator_day);
    // With no file open (its start missed, or its file could not be opened)
    // the packet is not filed; the file kind counts what it could not file.
    dmp.write(r.packet());
    dmp.flush_at_next_wait();
    return f;
}

} // namespace prog
