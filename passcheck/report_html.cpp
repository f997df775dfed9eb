// report_html.cpp - the report as one self-contained HTML page: no script,
// no style sheet or font from elsewhere, plots drawn here as inline SVG.
//
//   packets per APID        horizontal bars
//   timeline                one row per APID on the pass's time axis (record
//                           times: from the packet list, else the archive
//                           file names), from its first packet to its last;
//                           every loss marked (red: missing; orange: unsound
//                           packets the program dropped; up to MAX_DRAWN per
//                           APID, the row says how many more it summarises;
//                           grey, labelled "not a problem": served packets
//                           the rules keep out),
//                           blue marks for dumps and groups the pass itself
//                           ended in (not a problem), and everything after a
//                           cut run hatched red
//   dumps                   one square per dump: complete or not
//   mission-data groups     one bar per X-band file: complete groups / all
//   served packets          one bar of the packet list's fates
#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <string>
#include <string_view>
#include <vector>

#include "account.h"
#include "html_page.h"
#include "reports.h"

namespace passcheck {

namespace {

// The limit holds for each of the two row lists on its own: up to 300 files with problems and up
// to 300 without. Files past it are still counted, since files_table works out the number not
// listed from the summary's total.
constexpr std::size_t MAX_ROWS = 300; // file rows on the page
// Counted separately for each APID, over the entries of Summary::losses. The marks kept in an
// APID's own statistics do not count towards it and are all drawn.
constexpr std::size_t MAX_DRAWN = 500; // losses drawn per APID on the timeline

// Text from outside on the page: control characters as \xHH (as every
// report shows them), markup characters as character references.
std::string esc(const std::string &text)
{
    // Control characters are rewritten first and markup escaped last, so that whatever printable()
    // returns is escaped as well. Text from file names, logs and messages has to pass through here
    // before put() or putf(), which write it as it stands.
    return station::html_escape(printable(text));
}

// The pass's time axis of the timeline: record times t0 to t1 across
// WIDTH points from LEFT.
struct TimeAxis {
    // The axis runs from x 60 to x 620 of the 720 wide plot: the APID label stands to the left of
    // it, the gap count to the right.
    static constexpr double WIDTH = 560.0, LEFT = 60.0;
    RecTime t0 = TIME_UNKNOWN, t1 = TIME_UNKNOWN;
    // The x of record time t, or -1 for an unknown time.
    double x(RecTime t) const
    {
        // Every known time gives an x of 60 or more, so callers can take a negative result as
        // "unknown" and put the mark somewhere else.
        if (t == TIME_UNKNOWN)
            return -1.0;
        // Times outside the axis land on its nearer end. Both the clamp and the division below
        // need t0 < t1, which plot_timeline makes sure of before it uses the axis.
        const RecTime c = std::clamp(t, t0, t1);
        // With t0 = 1000 and t1 = 1100, the time 1025 is a quarter of the way along: 60 + 560 * 25
        // / 100 = 200.
        return LEFT + WIDTH * static_cast<double>(c - t0) / static_cast<double>(t1 - t0);
    }
};

// Collects one table row per checked file through file() and writes nothing until finish(), which
// puts out the whole page from the summary in reading order. So file() has to be called for the
// files before finish(), and finish() once only, as it writes a full document and the timeline
// adds to summarised_ on the way. Most plots size their SVG before drawing, because the height
// stands in the opening tag: they count rows or squares first, then go through the same data
// again.
class HtmlReporter : public Reporter {
public:
    explicit HtmlReporter(std::FILE *out) : out_(out) {}

    void file(const FileResult &f) override
    {
        // Files with problems first, then the others, up to MAX_ROWS.
        if (f.problems > 0 && bad_.size() < MAX_ROWS)
            bad_.push_back(row(f));
        else if (f.problems == 0 && good_.size() < MAX_ROWS)
            good_.push_back(row(f));
    }

    void finish(const Summary &s) override;

private:
    // What the files table needs of a file, held as copies so that a FileResult need not outlive
    // the call to file().
    struct Row {
        std::string path, kind, status;
        std::uint64_t packets, bytes;
        unsigned problems;
    };
    static Row row(const FileResult &f)
    {
        // The values are matched to Row's fields by position, so a change in the order of either
        // has to be made in both.
        return {f.path, std::string(kind_name(f.kind)), file_status(f), f.packets, f.size, f.problems};
    }
    // Writes the text unchanged, with no escaping and no format: a percent sign is harmless here,
    // while markup characters in outside text would become part of the page.
    void put(const std::string &s) { std::fputs(s.c_str(), out_); }
    // The attribute lets the compiler check arguments against the format. The numbers are 2 and 3
    // because a member function's hidden this counts as argument 1.
    [[gnu::format(printf, 2, 3)]] void putf(const char *format, ...);
    void svg_open(const char *id, const char *label, unsigned height);
    void page_head();
    void problems_and_notes(const Summary &s);
    void files_table(const Summary &s);
    void plot_packets(const Summary &s);
    void plot_timeline(const Summary &s);
    void timeline_row(const Summary &s, const TimeAxis &axis, unsigned a, unsigned y);
    void timeline_mark(const TimeAxis &axis, unsigned y, double x0, MarkKind kind, std::uint64_t counts,
                       const TimeSpan &t);
    void timeline_cut(const CutInfo &cut, const TimeAxis &axis, unsigned y);
    void timeline_summarised();
    void plot_timeline_by_count(const Summary &s);
    void badge(const Summary &s);
    void plot_dumps(const Summary &s);
    void plot_groups(const Summary &s);
    void plot_served(const Summary &s);

    // The caller's stream: finish() flushes it but does not close it. main closes it after the
    // check and turns a failed close into exit status 2.
    std::FILE *out_;
    // Files with problems and files without are kept apart as they arrive, which gives the table
    // its order without a sort.
    std::vector<Row> bad_, good_;
    // Filled by timeline_row while the plot is drawn and read by timeline_summarised after it.
    std::vector<std::pair<unsigned, std::size_t>> summarised_;  // APID, losses not drawn
};

void HtmlReporter::putf(const char *format, ...)
{
    std::va_list args;
    va_start(args, format);
    std::vfprintf(out_, format, args);
    va_end(args);
}

// The opening tag of one plot: an SVG of the page's width, height tall.
void HtmlReporter::svg_open(const char *id, const char *label, unsigned height)
{
    // The viewBox equals the size in pixels, so coordinates in the plots are plain page pixels.
    // The id and the label go in unescaped and must be fixed text free of markup characters.
    putf("<svg id=\"%s\" class=\"plot\" width=\"720\" height=\"%u\" viewBox=\"0 0 720 %u\" role=\"img\" "
         "aria-label=\"%s\">\n",
         id, height, height, label);
}

void HtmlReporter::plot_packets(const Summary &s)
{
    // Starts at 1, not 0, so that the bar widths below never divide by zero.
    std::uint64_t most = 1;
    unsigned rows = 0;
    // A first pass for the longest bar and the number of rows; both are needed before the first
    // bar can be written.
    for (const ApidStats &a : s.apids)
        if (a.seen) {
            most = std::max(most, a.packets);
            ++rows;
        }
    // Each row takes 22 points, with 5 to spare above and below: five APIDs give a plot 120 high.
    const unsigned h = 22 * rows + 10;
    put("<h2>Packets per APID</h2>\n");
    svg_open("plot-packets", "packets per APID", h);
    unsigned y = 5;
    // The position in the table is the APID itself, so the rows come out in APID order.
    for (unsigned a = 0; a < APIDS; ++a) {
        const ApidStats &x = s.apids[a];
        if (!x.seen)
            continue;
        // Bars are scaled to the busiest APID, which gets the full 520 points. If that one has
        // 2000 packets, an APID with 500 gets a bar of 130.
        const double w = 520.0 * static_cast<double>(x.packets) / static_cast<double>(most);
        putf("<text x=\"0\" y=\"%u\" class=\"label\">%04X %s</text>", y + 14, a, std::string(kind_name(x.kind)).c_str());
        // A bar is at least 1 point wide, so an APID with very few packets beside a busy one still
        // shows. Kinds other than X-band and dump take the S-band colour.
        putf("<rect class=\"bar %s\" x=\"110\" y=\"%u\" width=\"%.1f\" height=\"16\"><title>APID %04X: %" PRIu64
             " packets, %" PRIu64 " bytes</title></rect>",
             x.kind == Kind::xband ? "xband" : x.kind == Kind::dump ? "dump" : "sband", y, std::max(w, 1.0), a,
             x.packets, x.bytes);
        putf("<text x=\"%.1f\" y=\"%u\" class=\"value\">%" PRIu64 "</text>\n", 115 + std::max(w, 1.0), y + 14,
             x.packets);
        y += 22;
    }
    put("</svg>\n");
}

namespace {

// The style class of a mark; the names have to match the rules in page_head, as an SVG shape
// without a matching fill is drawn black. The return after the switch serves values that are none
// of the enumerators.
const char *mark_class(MarkKind k)
{
    switch (k) {
    case MarkKind::lost: return "gap";
    case MarkKind::dropped: return "gap-dropped";
    case MarkKind::kept_out: return "gap-kept";
    }
    return "gap";
}

const char *mark_title(MarkKind k)
{
    switch (k) {
    case MarkKind::lost: return "missing";
    case MarkKind::dropped: return "served as unsound packets, dropped by the program";
    case MarkKind::kept_out: return "not a problem: served, kept out of the archive by the filing rules";
    }
    return "missing";
}

} // namespace

// The timeline on the pass's time axis: x from the first record time of the
// pass to its last (a little further when the run was cut, so that what
// came after the cut shows).
void HtmlReporter::plot_timeline(const Summary &s)
{
    const CutInfo &cut = s.cut;
    // The axis reaches to the time after the cut when that is later than the pass's last time.
    TimeAxis axis{s.first_time, std::max(s.last_time, cut.time.after)};
    // Without a known start and a length above zero there is no scale to draw on, as when every
    // packet carries the same time. The plot by sequence counts takes its place.
    if (axis.t0 == TIME_UNKNOWN || axis.t1 <= axis.t0) {
        plot_timeline_by_count(s);
        return;
    }
    // A cut run gets a twenty-fifth more axis, and at least 1, to leave room for the shading. A
    // pass of 1000 time units is drawn on 1040, so its last time lies near x 598 and some 21
    // points remain to the right of it.
    if (cut.cut)
        axis.t1 += std::max<RecTime>((axis.t1 - axis.t0) / 25, 1);
    // Uses the same test as the drawing loop below; if the two differed, the height would not fit
    // the rows.
    unsigned rows = 0;
    for (const ApidStats &a : s.apids)
        rows += Summary::shown(a) ? 1u : 0u;
    // Of the 44 extra points, 5 lie above the first row and the rest hold the cut label and the
    // two axis times. Three rows give a height of 122, with the axis times at 115.
    const unsigned h = 26 * rows + 44;
    putf("<h2>Timeline</h2>\n<p class=\"legend\">Record times from %s to %s (%s). "
         "<span class=\"k-gap\">&#9632;</span> missing packets, <span class=\"k-drop\">&#9632;</span> unsound "
         "packets the program dropped, <span class=\"k-kept\">&#9632;</span> not a problem: served packets kept out "
         "of the archive by the filing rules, <span class=\"k-note\">&#9670;</span> not a problem: a dump or group "
         "the pass itself ended in%s.</p>\n",
         time_text(axis.t0).c_str(), time_text(s.last_time).c_str(),
         s.times_exact ? "as served, from the packet list"
                       : "from the archive file names: each file's first packet; a mark lies at or after its time",
         cut.cut ? ", <span class=\"k-cut\">&#9632;</span> after the cut: the run ended before the pass did" : "");
    svg_open("plot-timeline", "timeline", h);
    // The style's .cut rule fills with this pattern by its id. Ids count for the whole page, so
    // the served-packets plot names its own pattern hatch2.
    putf("<defs><pattern id=\"hatch\" width=\"6\" height=\"6\" patternUnits=\"userSpaceOnUse\" "
         "patternTransform=\"rotate(45)\"><rect width=\"3\" height=\"6\" fill=\"#d62728\"/></pattern></defs>\n");
    unsigned y = 5;
    for (unsigned a = 0; a < APIDS; ++a) {
        if (!Summary::shown(s.apids[a]))
            continue;
        timeline_row(s, axis, a, y);
        y += 26;
    }
    // Drawn after the rows so that the half-transparent hatching lies over them. By now y is just
    // below the last row, which is the height to shade.
    if (cut.cut)
        timeline_cut(cut, axis, y);
    // The axis: its two ends.
    putf("<text x=\"%.0f\" y=\"%u\" class=\"value\">%s</text><text x=\"%.0f\" y=\"%u\" class=\"value\" "
         "text-anchor=\"end\">%s</text>\n",
         TimeAxis::LEFT, y + 32, time_text(axis.t0).substr(11).c_str(), TimeAxis::LEFT + TimeAxis::WIDTH, y + 32,
         time_text(axis.t1).substr(11).c_str());
    put("</svg>\n");
    // Has to follow the rows, which collect the numbers, and the closing svg tag, since it writes
    // an ordinary paragraph.
    timeline_summarised();
}

// What the timeline summarised: the losses of an APID past MAX_DRAWN.
void HtmlReporter::timeline_summarised()
{
    if (summarised_.empty())
        return;
    putf("<p id=\"timeline-summarised\" class=\"legend\">The timeline draws up to %zu losses per APID; not drawn:",
         MAX_DRAWN);
    for (const auto &[apid, n] : summarised_)
        putf(" APID %04X %zu more;", apid, n);
    put(" every loss is in the JSON report, the text report and on standard error.</p>\n");
}

// One APID's row of the timeline at height y: its span, its marks, the
// notes on it.
void HtmlReporter::timeline_row(const Summary &s, const TimeAxis &axis, unsigned a, unsigned y)
{
    const ApidStats &x = s.apids[a];
    // An APID that is shown but has no packet held starts at the left end. The span is at least 2
    // points wide, so one single packet is still visible; this also covers an unknown last time,
    // whose x of -1 loses against x0 + 2.
    const double x0 = x.seen ? axis.x(x.first_time) : TimeAxis::LEFT, x1 = std::max(axis.x(x.last_time), x0 + 2);
    putf("<text x=\"0\" y=\"%u\" class=\"label\">%04X</text>", y + 14, a);
    putf("<rect class=\"span\" x=\"%.1f\" y=\"%u\" width=\"%.1f\" height=\"16\"><title>APID %04X: %s to %s, "
         "counts %u to %u, %" PRIu64 " packets</title></rect>",
         x0, y, x1 - x0, a, time_text(x.first_time).c_str(), time_text(x.last_time).c_str(), x.first_count,
         x.last_count, x.packets);
    for (const GapMark &g : x.marks)
        timeline_mark(axis, y, x0, g.kind, g.missing, g.time);
    // Summary::losses holds the losses of all APIDs together, so each row picks out its own. An
    // APID with 620 of them gets 500 marks, and the remaining 120 go to summarised_ for the
    // paragraph below the plot.
    std::size_t drawn = 0, more = 0;
    for (const LossEntry &l : s.losses) {
        if (l.apid != a)
            continue;
        if (drawn++ < MAX_DRAWN)
            timeline_mark(axis, y, x0, l.kind, l.count, l.time);
        else
            ++more;
    }
    if (more > 0)
        summarised_.emplace_back(a, more);
    for (const NoteMark &n : s.note_marks) {
        if (n.apid != a)
            continue;
        // A note with no time goes to the end of the row's span.
        const double nx = n.at == TIME_UNKNOWN ? x1 : axis.x(n.at);
        // A diamond 12 wide and 16 high, centred on nx and as tall as the row's bar.
        putf("<path class=\"note-mark\" d=\"M%.1f %u l6 8 l-6 8 l-6 -8 z\"><title>not a problem: %s</title></path>",
             nx, y, esc(n.text).c_str());
    }
    // The number takes in all three sorts of gap, including those the filing rules explain, so it
    // can be above zero on a row with nothing missing.
    putf("<text x=\"632\" y=\"%u\" class=\"value\">%" PRIu64 " gap(s)</text>\n", y + 14,
         x.gaps + x.dropped_gaps + x.explained_gaps);
}

// One mark on a row of the timeline at height y: a loss or a kept-out gap
// between the held packets around it (x0: the row's start, where a mark
// with no time known goes).
void HtmlReporter::timeline_mark(const TimeAxis &axis, unsigned y, double x0, MarkKind kind, std::uint64_t counts,
                                 const TimeSpan &t)
{
    // The mark reaches from the packet before the gap to the packet after it, and either time may
    // be unknown (-1). With only the later one known the mark starts there; with neither, at x0.
    double gx = axis.x(t.before), gx1 = axis.x(t.after);
    if (gx < 0)
        gx = gx1 < 0 ? x0 : gx1;
    // Covers an unknown later time: before at x 200 and after at -1 gives a mark that starts and
    // ends at 200, which the next step widens to 2 points.
    if (gx1 < gx)
        gx1 = gx;
    const double gw = std::max(2.0, gx1 - gx);
    putf("<rect class=\"%s\" x=\"%.1f\" y=\"%u\" width=\"%.1f\" height=\"16\"><title>%" PRIu64
         " count(s) %s, between the held packets at %s and %s</title></rect>",
         mark_class(kind), gx, y, gw, counts, mark_title(kind), time_text(t.before).c_str(), time_text(t.after).c_str());
}

// What came after the cut, shaded to the end of the axis; y is the height
// of the rows above.
void HtmlReporter::timeline_cut(const CutInfo &cut, const TimeAxis &axis, unsigned y)
{
    const double end = TimeAxis::LEFT + TimeAxis::WIDTH;
    // With no time known before the cut, the shading shrinks to a strip of 2 points at the end of
    // the axis.
    const double cx = cut.time.before == TIME_UNKNOWN ? end : axis.x(cut.time.before);
    putf("<rect id=\"timeline-cut\" class=\"cut\" x=\"%.1f\" y=\"0\" width=\"%.1f\" height=\"%u\">"
         "<title>after the cut: the run ended before the pass did%s%s</title></rect>\n",
         cx, std::max(2.0, end - cx), y, cut.time.before == TIME_UNKNOWN ? "" : ", after ",
         time_text(cut.time.before).c_str());
    // The label's start is held at x 520 or less, so that a cut late in the pass leaves it 200
    // points before the plot's right edge.
    putf("<text x=\"%.1f\" y=\"%u\" class=\"value cut-label\">cut %s</text>\n", std::min(cx, 520.0), y + 14,
         time_text(cut.time.before).c_str());
}

void HtmlReporter::plot_timeline_by_count(const Summary &s)
{
    unsigned rows = 0;
    for (const ApidStats &a : s.apids)
        rows += Summary::shown(a) ? 1u : 0u;
    const unsigned h = 26 * rows + 10;
    put("<h2>Timeline</h2>\n<p class=\"legend\">The record times do not tell these packets apart (none known, "
        "or all the same): from each APID's first count to its last (modulo 16,384 unwound). "
        "<span class=\"k-gap\">&#9632;</span> missing counts, <span class=\"k-drop\">&#9632;</span> unsound "
        "packets the program dropped, <span class=\"k-kept\">&#9632;</span> not a problem: counts served but kept "
        "out of the archive by the rules.</p>\n");
    svg_open("plot-timeline", "sequence timeline", h);
    unsigned y = 5;
    for (unsigned a = 0; a < APIDS; ++a) {
        const ApidStats &x = s.apids[a];
        if (!Summary::shown(x))
            continue;
        const double span = static_cast<double>(std::max<std::uint64_t>(x.span, 1));
        putf("<text x=\"0\" y=\"%u\" class=\"label\">%04X</text>", y + 14, a);
        putf("<rect class=\"span\" x=\"60\" y=\"%u\" width=\"560\" height=\"16\"><title>APID %04X: counts %u to %u, "
             "%" PRIu64 " packets</title></rect>",
             y, a, x.first_count, x.last_count, x.packets);
        auto mark = [&](std::uint64_t pos, std::uint64_t counts, MarkKind kind) {
            // A row is divided into span + 1 places. With a span of 999, a loss of 50 counts at
            // position 250 starts at 60 + 560 * 250 / 1000 = 200 and is 28 wide. A position past
            // the span is held at the span.
            const double gx = 60 + 560.0 * static_cast<double>(std::min<std::uint64_t>(pos, x.span)) / (span + 1);
            const double gw = std::max(2.0, 560.0 * static_cast<double>(counts) / (span + 1));
            putf("<rect class=\"%s\" x=\"%.1f\" y=\"%u\" width=\"%.1f\" height=\"16\"><title>%" PRIu64
                 " count(s) %s</title></rect>",
                 mark_class(kind), gx, y, gw, counts, mark_title(kind));
        };
        for (const GapMark &g : x.marks)
            mark(g.pos, g.missing, g.kind);
        std::size_t drawn = 0;
        // The APID is tested first, so drawn counts this APID's losses and not those of the
        // others.
        for (const LossEntry &l : s.losses)
            if (l.apid == a && drawn++ < MAX_DRAWN)
                mark(l.pos, l.count, l.kind);
        putf("<text x=\"626\" y=\"%u\" class=\"value\">%" PRIu64 " gap(s)</text>\n", y + 14,
             x.gaps + x.dropped_gaps + x.explained_gaps);
        y += 26;
    }
    put("</svg>\n");
}

void HtmlReporter::plot_dumps(const Summary &s)
{
    putf("<h2>Dumps</h2>\n<p>%" PRIu64 " of %" PRIu64 " complete (first part, every middle part with its address "
         "following on, last part, and every identification agreeing with its bytes).</p>\n",
         s.dumps_complete, s.dumps);
    const std::size_t n = s.dump_bars.size();
    const std::size_t per_row = 40;
    // Rounded up to whole rows of 40 squares: 95 dumps take 3 rows and a height of 58. With no
    // dumps the plot is an empty strip 4 high.
    const unsigned h = static_cast<unsigned>(((n + per_row - 1) / per_row) * 18 + 4);
    svg_open("plot-dumps", "dump completeness", h);
    for (std::size_t i = 0; i < n; ++i) {
        const DumpResult &d = s.dump_bars[i];
        // Completeness is tested first, so the pass's end is looked at only for a dump that is not
        // complete.
        const char *cls = d.complete() ? "complete" : d.ended_with_pass ? "pass-end" : "incomplete";
        const char *what = d.complete()          ? "complete"
                           : d.ended_with_pass ? "not a problem: the pass ended in it (nothing more of it was served)"
                                               : "incomplete";
        putf("<rect class=\"dump %s\" x=\"%zu\" y=\"%zu\" width=\"14\" height=\"14\"><title>dump at 0x%06X: %u "
             "part(s), %" PRIu64 " bytes, %s</title></rect>\n",
             cls, 2 + (i % per_row) * 18, 2 + (i / per_row) * 18, d.address, d.parts, d.bytes, what);
    }
    put("</svg>\n");
}

void HtmlReporter::plot_groups(const Summary &s)
{
    putf("<h2>Mission-data groups</h2>\n<p>%" PRIu64 " of %" PRIu64 " complete (first, continuation and last "
         "segments in order, none missing). One bar per X-band file; <span class=\"k-note\">&#9632;</span> not a "
         "problem: a group the pass itself ended in.</p>\n",
         s.groups_complete, s.groups);
    const std::size_t n = s.group_bars.size();
    const std::size_t per_row = 80;
    const unsigned h = static_cast<unsigned>(((n + per_row - 1) / per_row) * 24 + 4);
    svg_open("plot-groups", "mission-data completeness", h);
    for (std::size_t i = 0; i < n; ++i) {
        const GroupBar &b = s.group_bars[i];
        const double x = 2 + static_cast<double>(i % per_row) * 9;
        const double y = 2 + static_cast<double>(i / per_row) * 24;
        // Height per group in a bar of 20 points; a file with no groups gets 0 here instead of a
        // division by zero.
        const double unit = b.all == 0 ? 0 : 20.0 / b.all;
        // With 10 groups, 7 complete and 1 cut short by the pass's end, a group is 2 points high:
        // 14 for complete, 2 for the pass's end, and 4 left over as incomplete. They are stacked
        // with incomplete on top and complete at the bottom.
        const double gh = unit * b.complete, eh = unit * b.ended_with_pass, bh = 20.0 - gh - eh;
        putf("<g><title>file %zu: %u of %u group(s) complete%s</title>", i + 1, b.complete, b.all,
             b.ended_with_pass > 0 ? "; not a problem: the pass ended in the last (nothing more of it was served)"
                                   : "");
        // bh is what remains after subtracting doubles, so it may be a hair off zero when nothing
        // is incomplete. The threshold keeps such a remainder from being drawn.
        if (bh > 0.01)
            putf("<rect class=\"group incomplete\" x=\"%.1f\" y=\"%.1f\" width=\"7\" height=\"%.1f\"/>", x, y, bh);
        if (eh > 0.01)
            putf("<rect class=\"group pass-end\" x=\"%.1f\" y=\"%.1f\" width=\"7\" height=\"%.1f\"/>", x, y + bh,
                 eh);
        putf("<rect class=\"group complete\" x=\"%.1f\" y=\"%.1f\" width=\"7\" height=\"%.1f\"/></g>\n", x,
             y + 20.0 - gh, gh);
    }
    put("</svg>\n");
}

void HtmlReporter::plot_served(const Summary &s)
{
    const ListTotals &l = s.list;
    putf("<h2>Served packets</h2>\n<p>%" PRIu64 " packets served in %" PRIu64 " deliveries (%s).</p>\n", l.served,
         l.deliveries, esc(l.path).c_str());
    struct Part {
        const char *cls, *name;
        std::uint64_t n;
    };
    // The order here is the order in the bar and in the legend. Unsound packets and those with no
    // dump file are shown as one part.
    const Part parts[] = {{"f-filed", "filed", l.filed_total()},
                          {"f-repeat", "repeat not archived", l.repeats},
                          {"f-unrouted", "APID not routed", l.not_routed},
                          {"f-notdump", "not dump data", l.not_dump_data},
                          {"f-dropped", "dropped as unsound", l.dropped + l.no_dump_file},
                          {"f-missing", "missing", l.missing},
                          {"f-cut", "never filed: after the run's end", l.cut_off}};
    // At least 1, so that an empty packet list does not divide by zero.
    const double total = static_cast<double>(std::max<std::uint64_t>(l.served, 1));
    put("<svg id=\"plot-served\" class=\"plot\" width=\"720\" height=\"90\" viewBox=\"0 0 720 90\" role=\"img\" "
        "aria-label=\"served packets\">\n<defs><pattern id=\"hatch2\" width=\"6\" height=\"6\" "
        "patternUnits=\"userSpaceOnUse\" patternTransform=\"rotate(45)\"><rect width=\"6\" height=\"6\" "
        "fill=\"#f4b6b6\"/><rect width=\"3\" height=\"6\" fill=\"#d62728\"/></pattern></defs>\n");
    double x = 0;
    for (const Part &p : parts) {
        // The full bar is 700 points for all packets served: 900 filed out of 1000 take 630, and
        // the next part starts where that one ends.
        const double w = 700.0 * static_cast<double>(p.n) / total;
        putf("<rect class=\"%s\" x=\"%.1f\" y=\"0\" width=\"%.1f\" height=\"24\"><title>%s: %" PRIu64
             "</title></rect>\n",
             p.cls, x, w, p.name, p.n);
        x += w;
    }
    double lx = 0;
    unsigned ly = 40;
    for (const Part &p : parts) {
        // These two parts are left out of the legend when zero; the others are listed even then.
        // The string_view is needed because == on the bare pointers would compare addresses, not
        // text.
        if (p.n == 0 && (std::string_view(p.cls) == "f-cut" || std::string_view(p.cls) == "f-dropped"))
            continue;
        const std::string text = std::string(p.name) + " " + std::to_string(p.n);
        // An estimate of the entry's width at 7.3 points per character, plus 28 for the colour
        // square and spacing. "filed 900" has 9 characters and takes 93.7; an entry that would
        // pass 720 starts a new line.
        const double w = 28 + 7.3 * static_cast<double>(text.size());
        if (lx + w > 720) {
            lx = 0;
            ly += 20;
        }
        putf("<rect class=\"%s\" x=\"%.0f\" y=\"%u\" width=\"10\" height=\"10\"/><text x=\"%.0f\" y=\"%u\" "
             "class=\"value\">%s</text>\n",
             p.cls, lx, ly, lx + 14, ly + 10, text.c_str());
        lx += w;
    }
    put("</svg>\n");
}

// The verdict, as the text report ends; for a cut run, where the run
// ended and why.
void HtmlReporter::badge(const Summary &s)
{
    const Verdict v = s.account.verdict;
    // A verdict of unchecked has a colour of its own, as main gives it the exit status of a
    // complete pass although the run's end was not checked. The verdict's name also stands in
    // data-verdict, where a program can read it without parsing the sentence.
    putf("<p id=\"verdict\" class=\"verdict %s\" data-verdict=\"%s\">%s", v == Verdict::complete ? "ok"
                                                                          : v == Verdict::unchecked ? "unchecked"
                                                                                                    : "bad",
         verdict_name(v), esc(verdict_text(s)).c_str());
    if (s.cut.cut)
        putf("<br><span id=\"verdict-cut\" class=\"cut-text\">Run cut: %s</span>", esc(cut_text(s)).c_str());
    put("</p>\n");
}

void HtmlReporter::finish(const Summary &s)
{
    page_head();
    badge(s);
    // The four counts are taken by index, so the labels in the text must stay in the order of the
    // table's entries.
    putf("<p>%" PRIu64 " file(s): S-band %" PRIu64 ", X-band %" PRIu64 ", dump %" PRIu64 ", other %" PRIu64
         "; %" PRIu64 " packets, %" PRIu64 " bytes.</p>\n",
         s.files, s.files_by_kind[0], s.files_by_kind[1], s.files_by_kind[2], s.files_by_kind[3], s.packets, s.bytes);
    if (s.log.given)
        putf("<p>Run log %s: %s; it names %" PRIu64 " file(s), %" PRIu64 " found, %" PRIu64
             " file(s) it does not name.</p>\n",
             esc(s.log.path).c_str(), esc(end_phrase(s.account)).c_str(), s.log.named, s.log.found, s.log.unnamed);
    // A negative antenna means there is no request to show, and the line is left out.
    if (s.log.given && s.log.antenna >= 0)
        putf("<p>Request: antenna %d, band %s, service %d.</p>\n", s.log.antenna,
             esc(zakcat::band_name(s.log.band)).c_str(), s.log.service);
    if (s.list.given)
        plot_served(s);
    plot_packets(s);
    plot_timeline(s);
    plot_dumps(s);
    plot_groups(s);
    problems_and_notes(s);
    files_table(s);
    put("</body></html>\n");
    std::fflush(out_);
}

// The page up to its first heading: its title and its style.
void HtmlReporter::page_head()
{
    // The class names here are used as plain strings all through the plots, so renaming one means
    // changing both places. The hatch patterns named by url() are defined inside the plots that
    // use them.
    put("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n<title>passcheck</title>\n<style>\n"
        "body{font-family:sans-serif;margin:1.5em;color:#222;max-width:60em}\n"
        ".verdict{font-size:1.4em;padding:.4em .8em;border-radius:4px;display:inline-block}\n"
        ".ok{background:#d4f4d4}.bad{background:#f8d0d0}.unchecked{background:#f4ecc4}\n"
        "table{border-collapse:collapse;font-size:.85em}td,th{border:1px solid #ccc;padding:2px 6px;text-align:left}\n"
        "svg.plot{display:block;margin:.5em 0 1.5em 0}\n"
        ".label,.value{font:12px monospace;fill:#222}\n"
        ".bar.sband{fill:#4a7bd0}.bar.xband{fill:#d08a2c}.bar.dump{fill:#7a52b3}\n"
        ".span{fill:#9fd39f}.gap{fill:#d62728}.gap-kept{fill:#999}.gap-dropped{fill:#ff7f0e}\n"
        ".k-gap{color:#d62728}.k-kept{color:#999}.k-drop{color:#ff7f0e}.k-note{color:#1f5fbf}.k-cut{color:#d62728}\n"
        ".note-mark{fill:#1f5fbf}.dump.pass-end,.group.pass-end{fill:#1f5fbf}.cut{fill:url(#hatch);fill-opacity:.45}.cut-label{fill:#a00;font-weight:bold}\n"
        ".cut-text{font-size:.7em}.f-cut{fill:url(#hatch2)}.f-dropped{fill:#ff7f0e}\n"
        ".dump.complete,.group.complete,.f-filed{fill:#3a9a3a}.dump.incomplete,.group.incomplete,.f-missing{fill:#d62728}\n"
        ".f-repeat{fill:#8fb3e0}.f-unrouted{fill:#bbb}.f-notdump{fill:#c9a0dc}\n"
        "</style></head><body>\n<h1>passcheck: did we get the whole pass?</h1>\n");
}

// The problems kept, and the notes.
void HtmlReporter::problems_and_notes(const Summary &s)
{
    if (!s.problems.empty()) {
        put("<h2>Problems</h2>\n");
        {
            // No line here writes the closing tag; that is left to the ScopedElement when it goes
            // out of scope. The inner block therefore has to end before the paragraph below, or
            // that would land inside the list.
            const station::ScopedElement list(out_, "ol", "id=\"problems\"", "\n");
            put("\n");
            for (const Problem &p : s.problems)
                putf("<li><b>%s</b>: %s</li>\n", esc(p.where).c_str(), esc(p.what).c_str());
        }
        // nproblems counts every problem while the list holds those kept. The comparison also
        // guards the unsigned subtraction against wrapping round.
        if (s.nproblems > s.problems.size())
            putf("<p>... and %" PRIu64 " more (all on standard error).</p>\n", s.nproblems - s.problems.size());
    }
    if (!s.notes.empty()) {
        put("<h2>Notes</h2>\n");
        const station::ScopedElement list(out_, "ul", {}, "\n");
        put("\n");
        for (const std::string &n : s.notes)
            putf("<li>%s</li>\n", esc(n).c_str());
    }
}

// One row per file, those with problems first.
void HtmlReporter::files_table(const Summary &s)
{
    put("<h2>Files</h2>\n");
    {
        const station::ScopedElement table(out_, "table", "id=\"files\"", "\n");
        put("<tr><th>file</th><th>kind</th><th>packets</th><th>bytes</th><th>problems</th><th>status</th></tr>\n");
        // The lists are written one after the other, which puts the files with problems on top.
        for (const auto *rows : {&bad_, &good_})
            for (const Row &r : *rows)
                putf("<tr><td>%s</td><td>%s</td><td>%" PRIu64 "</td><td>%" PRIu64 "</td><td>%u</td><td>%s</td></tr>\n",
                     esc(r.path).c_str(), r.kind.c_str(), r.packets, r.bytes, r.problems, esc(r.status).c_str());
    }
    // Of 1000 files, 40 with problems, the table lists 40 + 300 and this line reports the other
    // 660.
    if (s.files > bad_.size() + good_.size())
        putf("<p>%" PRIu64 " more file(s) not listed.</p>\n", s.files - bad_.size() - good_.size());
}

} // namespace

// The way in from outside, since the class itself is local to this source. The stream must stay
// open until finish() has returned.
std::unique_ptr<Reporter> html_reporter(std::FILE *out)
{
    return std::make_unique<HtmlReporter>(out);
}

} // namespace passcheck
