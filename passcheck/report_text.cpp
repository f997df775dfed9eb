// report_text.cpp - the readable table on standard output.
#include <cinttypes>

#include "account.h"
#include "reports.h"

namespace passcheck {

// Builds the line in parts: the end of the file first, then its dumps or groups, then the packets
// that don't belong. The JSON report writes the same text as "status", so a new wording shows
// there too.
std::string file_status(const FileResult &f)
{
    std::string s;
    // One buffer serves every part, so each must be copied into s before the next is printed.
    // snprintf cuts a part at 255 characters and does not overrun.
    std::array<char, 256> b{};
    switch (f.end) {
    case End::whole: s = "whole packets"; break;
    // For example "torn tail at offset 4096 (12 of 64 bytes)": 12 bytes are there of a packet that
    // needs 64.
    case End::torn:
        std::snprintf(b.data(), b.size(), "torn tail at offset %" PRIu64 " (%zu of %zu bytes)", f.end_offset,
                      f.torn_have, f.torn_want);
        s = b.data();
        break;
    case End::not_ccsds:
        std::snprintf(b.data(), b.size(), "not CCSDS packets from offset %" PRIu64, f.end_offset);
        s = b.data();
        break;
    case End::unreadable: s = "unreadable"; break;
    }
    if (f.kind == Kind::dump) {
        // A single dump is described in full, other numbers only counted, so a file with none
        // reads "0 of 0 dump(s) complete". The empty() test guards front(), since ndumps is a
        // counter apart from the list.
        if (f.ndumps == 1 && !f.dumps.empty()) {
            const DumpResult &d = f.dumps.front();
            // The first reason that holds is the one shown: a dump without its first and last part
            // reads "first part missing". The last text is what remains when both parts are there
            // and no bytes are missing, yet the dump is not complete.
            std::snprintf(b.data(), b.size(), "; dump at 0x%06X, %u part(s), %" PRIu64 " bytes: %s", d.address,
                          d.parts, d.bytes,
                          d.complete()          ? "complete"
                          : !d.has_first        ? "first part missing"
                          : !d.has_last         ? "last part missing"
                          : d.missing_bytes > 0 ? "bytes missing"
                                                : "identification disagrees with its bytes");
        } else {
            std::snprintf(b.data(), b.size(), "; %u of %u dump(s) complete", f.dumps_complete, f.ndumps);
        }
        s += b.data();
    } else if (f.kind == Kind::xband) {
        std::snprintf(b.data(), b.size(), "; %u of %u group(s) complete", f.groups_complete, f.ngroups);
        s += b.data();
        // Only the first group's mid is shown, even where the file has several groups.
        if (!f.groups.empty()) {
            std::snprintf(b.data(), b.size(), ", mid %04X", f.groups.front().mid);
            s += b.data();
        }
    }
    // Tested outside the branches above, so these two remarks can follow for a file of any kind.
    if (f.not_dump_data > 0) {
        std::snprintf(b.data(), b.size(), "; %" PRIu64 " packet(s) not dump data", f.not_dump_data);
        s += b.data();
    }
    if (f.foreign > 0) {
        std::snprintf(b.data(), b.size(), "; %" PRIu64 " packet(s) of another kind", f.foreign);
        s += b.data();
    }
    return s;
}

namespace {

// file() prints rows as the files are checked, and finish() prints the sections drawn from the
// whole pass. header_ links the two: it tells whether a table was begun.
class TextReporter : public Reporter {
public:
    TextReporter(std::FILE *out, bool all) : out_(out), all_(all) {}

    void file(const FileResult &f) override
    {
        // Without all_ a file free of problems gets no row here, but finish() still prints the
        // summary's total of files.
        if (!all_ && f.problems == 0)
            return;
        // The heading waits for the first row, so a run with nothing to list prints no empty
        // table.
        if (!header_) {
            std::fprintf(out_, "%-44s %-6s %8s %10s  %s\n", all_ ? "FILE" : "FILE (with problems)", "KIND", "PACKETS",
                         "BYTES", "STATUS");
            header_ = true;
        }
        // kind_name returns a string_view, which does not promise the closing null that %s needs,
        // hence the std::string. The temporaries live until the call is done.
        std::fprintf(out_, "%-44s %-6s %8" PRIu64 " %10" PRIu64 "  %s\n", printable(f.path).c_str(),
                     std::string(kind_name(f.kind)).c_str(), f.packets, f.size, file_status(f).c_str());
    }

    void finish(const Summary &s) override
    {
        // The blank line parts the file table from the totals, and is needed only if there was a
        // table.
        if (header_)
            std::fputc('\n', out_);
        std::fprintf(out_, "Files: %" PRIu64 " (S-band %" PRIu64 ", X-band %" PRIu64 ", dump %" PRIu64
                           ", other %" PRIu64 "), %" PRIu64 " bytes, %" PRIu64 " packets\n",
                     s.files, s.files_by_kind[0], s.files_by_kind[1], s.files_by_kind[2], s.files_by_kind[3], s.bytes,
                     s.packets);
        apids(s);
        // A known first_time decides for the whole line; last_time is not tested by itself.
        if (s.first_time != TIME_UNKNOWN)
            std::fprintf(out_, "\nPass: record times %s to %s (%s)\n", time_text(s.first_time).c_str(),
                         time_text(s.last_time).c_str(),
                         s.times_exact ? "as served, from the packet list"
                                       : "as filed, from the archive file names: each the time of its first packet");
        std::fprintf(out_, "\nDumps: %" PRIu64 " of %" PRIu64 " complete.  Mission-data groups: %" PRIu64 " of %" PRIu64
                           " complete.\n",
                     s.dumps_complete, s.dumps, s.groups_complete, s.groups);
        if (s.list.given)
            served(s.list);
        if (s.log.given)
            run_log(s);
        for (const std::string &n : s.notes)
            std::fprintf(out_, "Note: %s\n", printable(n).c_str());
        losses(s);
        if (s.cut.cut)
            std::fprintf(out_, "\nRun cut: %s\n", printable(cut_text(s)).c_str());
        std::fprintf(out_, "\nResult: %s\n", verdict_text(s).c_str());
        std::fflush(out_);
    }

private:
    // The run log: the request, how the run ended, the files it names.
    void run_log(const Summary &s)
    {
        const LogResult &l = s.log;
        std::fprintf(out_, "\nRun log %s: %s; names %" PRIu64 " file(s), %" PRIu64 " found; %" PRIu64
                           " file(s) it does not name\n",
                     printable(l.path).c_str(), end_phrase(s.account).c_str(), l.named, l.found, l.unnamed);
        // The same test as in the JSON run log: a negative antenna means no request to print.
        if (l.antenna >= 0)
            std::fprintf(out_, "Request: antenna %d, band %s, service %d\n", l.antenna,
                         zakcat::band_name(l.band).c_str(), l.service);
    }

    // The table of APIDs: one row each.
    void apids(const Summary &s)
    {
        // The widths here must agree with those of the row format below, or the columns drift
        // apart. FIRST and LAST are sequence counts, not times.
        std::fprintf(out_, "\n%-5s %-6s %8s %10s %6s %6s %5s %8s %8s %8s %5s\n", "APID", "KIND", "PACKETS", "BYTES",
                     "FIRST", "LAST", "GAPS", "MISSING", "DROPPED", "REPEATS", "BACK");
        for (unsigned a = 0; a < APIDS; ++a) {
            const ApidStats &x = s.apids[a];
            if (!Summary::shown(x))
                continue;
            std::fprintf(out_, "%04X  %-6s %8" PRIu64 " %10" PRIu64 " %6u %6u %5" PRIu64 " %8" PRIu64 " %8" PRIu64
                               " %8" PRIu64 " %5" PRIu64,
                         a, std::string(kind_name(x.kind)).c_str(), x.packets, x.bytes, x.first_count, x.last_count,
                         x.gaps, x.missing, x.dropped, x.repeats, x.backwards);
            // Explained gaps stay out of the GAPS and MISSING columns and are added as a remark: 2
            // gaps of 7 packets read "(+2 gap(s) of 7 served packet(s) not to be filed)".
            if (x.explained_gaps > 0)
                std::fprintf(out_, "  (+%" PRIu64 " gap(s) of %" PRIu64 " served packet(s) not to be filed)",
                             x.explained_gaps, x.explained_missing);
            // The row's line ends here and not in its format, because the remark may still follow.
            std::fputc('\n', out_);
        }
    }

    // The fates of the served packets (the packet list).
    void served(const ListTotals &l)
    {
        std::fprintf(out_, "\nServed (packet list %s): %" PRIu64 " packets in %" PRIu64 " deliveries\n",
                     printable(l.path).c_str(), l.served, l.deliveries);
        // This row and the four below are printed even when zero. The rarer fates after them
        // appear only when they have packets.
        std::fprintf(out_, "  filed                 %8" PRIu64 "  (S-band %" PRIu64 ", X-band %" PRIu64
                           ", dump %" PRIu64 ")\n",
                     l.filed_total(), l.filed[0], l.filed[1], l.filed[2]);
        std::fprintf(out_, "  repeat not archived   %8" PRIu64 "\n", l.repeats);
        std::fprintf(out_, "  APID not routed       %8" PRIu64 "\n", l.not_routed);
        std::fprintf(out_, "  not dump data         %8" PRIu64 "\n", l.not_dump_data);
        std::fprintf(out_, "  missing               %8" PRIu64 "\n", l.missing);
        if (l.cut_off > 0)
            std::fprintf(out_, "  after the run's end   %8" PRIu64 "  (served, never filed)\n", l.cut_off);
        if (l.dropped > 0)
            std::fprintf(out_, "  dropped as unsound    %8" PRIu64 "\n", l.dropped);
        if (l.no_dump_file > 0)
            std::fprintf(out_, "  dump part, no file    %8" PRIu64 "  (after a dropped dump start)\n",
                         l.no_dump_file);
        if (l.not_served > 0)
            std::fprintf(out_, "  filed, not served     %8" PRIu64 "\n", l.not_served);
        // With 1000 served and the archives reaching 950, the line reads "end at served packet 950
        // of 1000". When they reach the last served packet nothing is printed.
        if (l.received_through < l.served)
            std::fprintf(out_, "  the archives end at served packet %" PRIu64 " of %" PRIu64 "\n",
                         l.received_through, l.served);
    }

    // Every loss on the pass's time axis, one line each: the held packets
    // of its APID around it.
    void losses(const Summary &s)
    {
        // No losses, no heading.
        if (s.losses.empty())
            return;
        std::fprintf(out_, "\n%-5s %-7s %-11s %7s  %-24s  %-24s  %s\n", "APID", "LOSS", "COUNTS", "PACKETS",
                     "LAST HELD BEFORE", "FIRST HELD AFTER", "TIMES FROM");
        for (const LossEntry &l : s.losses) {
            // The texts are kept in named strings because the c_str() pointers below must outlive
            // the choice between them and "-". An empty text marks an end with no time to show.
            const std::string before = time_text(l.time.before), after = time_text(l.time.after);
            // The two counts of five and the dash fill the eleven places of the COUNTS heading.
            std::fprintf(out_, "%04X  %-7s %5u-%-5u %7" PRIu64 "  %-24s  %-24s  %s\n", l.apid,
                         l.kind == MarkKind::dropped ? "dropped" : "missing", l.first_count, l.last_count, l.count,
                         before.empty() ? "-" : before.c_str(), after.empty() ? "-" : after.c_str(),
                         l.time.exact ? "packet list" : "file names");
        }
    }

    std::FILE *out_;
    bool all_;
    // Set by the first row printed; finish() reads it too.
    bool header_ = false;
};

} // namespace

std::unique_ptr<Reporter> text_reporter(std::FILE *out, bool all_files)
{
    return std::make_unique<TextReporter>(out, all_files);
}

} // namespace passcheck
