// account.cpp - deciding, once, how the run ended and what the verdict is;
// the one date form of the reports.
#include "account.h"

#include <cinttypes>

#include "rec_time.h"

namespace passcheck {

namespace {

// The first error line of the log tells a cut (the link to the server
// failed while receiving) from a failure (anything else).
RunEnd end_by_error(const LogResult &log, std::string &detail)
{
    // The caller has checked that errors is not empty; front() needs at least one entry.
    detail = log.errors.front();
    // rfind with position 0 can match at the start of the line alone, so this is a prefix test:
    // the same words further along the line do not count.
    const bool receive = detail.rfind("ZAK_tlm_recv() Error", 0) == 0;
    // A receive error in a log that also has its "Last packet" line is a failure, not a cut.
    return receive && !log.last_packet ? RunEnd::cut : RunEnd::failed;
}

} // namespace

// The order of the tests is their precedence, and the first that holds decides. A refill outranks
// an interruption or an error, and an error outranks the "Last packet" line, so a log with both is
// not taken as a server close.
RunEnd end_by_log(const LogResult &log, std::string &detail)
{
    if (log.refilled) {
        detail = "the run's refill of the rest ended with the server's close";
        return RunEnd::server_close;
    }
    // A signal's line comes after the "Last packet" line the run writes as
    // it ends: the server never closed the pass.
    if (!log.interruption.empty()) {
        detail = log.interruption;
        return RunEnd::interrupted;
    }
    if (!log.errors.empty())
        return end_by_error(log, detail);
    if (log.last_packet) {
        detail = "the run ended with the server's close";
        return RunEnd::server_close;
    }
    detail = "the run log ends without the server's close (no \"Last packet\" line), an error or an interruption";
    return RunEnd::failed;
}

std::string end_phrase(const Account &a)
{
    // The details can be raw log lines, so they go through printable() before they reach a report.
    switch (a.end) {
    case RunEnd::server_close: return "the run ended with the server's close";
    case RunEnd::cut: return "the run was cut short (" + printable(a.end_detail) + ")";
    case RunEnd::interrupted: return "the run was interrupted (" + printable(a.end_detail) + ")";
    case RunEnd::failed: return "the run failed (" + printable(a.end_detail) + ")";
    case RunEnd::unknown: return "the run's end not checked: give --log";
    }
    return {};
}

const char *run_end_name(RunEnd e)
{
    switch (e) {
    case RunEnd::server_close: return zakcat::RUN_SERVER_CLOSE;
    case RunEnd::cut: return zakcat::RUN_CUT;
    case RunEnd::interrupted: return zakcat::RUN_INTERRUPTED;
    case RunEnd::failed: return zakcat::RUN_FAILED;
    case RunEnd::unknown: return zakcat::RUN_UNKNOWN;
    }
    return zakcat::RUN_UNKNOWN;
}

const char *verdict_name(Verdict v)
{
    switch (v) {
    case Verdict::complete: return zakcat::COMPLETE;
    case Verdict::unchecked: return zakcat::UNCHECKED;
    case Verdict::incomplete: return zakcat::INCOMPLETE;
    case Verdict::unreadable: return zakcat::UNREADABLE;
    }
    // A value outside the enum reads as incomplete, so it cannot pass for a good pass.
    return zakcat::INCOMPLETE;
}

// Reads the losses, the problem count, the cut and the run's end, so all of these must be final
// before the call.
void settle_account(Summary &s)
{
    Account &a = s.account;
    // Zeroed first because the loop adds to them; a second call then gives the same totals.
    a.lost = a.dropped = 0;
    for (const LossEntry &l : s.losses)
        (l.kind == MarkKind::dropped ? a.dropped : a.lost) += l.count;
    if (a.ended_before_pass) {
        a.cut_after = s.cut.time.before;
        a.cut_after_exact = s.cut.time.exact;
        // Without a packet list the number lost after the cut is not known, and 0 stands for that.
        a.cut_missing = s.list.given ? s.cut.lost_after : 0;
    }
    // Unreadable input outranks the rest. An interrupted run with 0 problems is still incomplete,
    // and an unknown end gives unchecked only when there are no problems; with one problem it is
    // incomplete.
    if (s.unreadable)
        a.verdict = Verdict::unreadable;
    else if (s.nproblems > 0 || (a.end != RunEnd::server_close && a.end != RunEnd::unknown))
        a.verdict = Verdict::incomplete;
    else if (a.end == RunEnd::unknown)
        a.verdict = Verdict::unchecked;
    else
        a.verdict = Verdict::complete;
}

std::string verdict_text(const Summary &s)
{
    const Account &a = s.account;
    const std::string problems = std::to_string(s.nproblems) + " problem(s), one per line on standard error";
    switch (a.verdict) {
    case Verdict::complete: return "COMPLETE";
    case Verdict::unchecked: return "COMPLETE as far as the archives show; the run's end not checked: give --log";
    case Verdict::unreadable: return "UNREADABLE INPUT: " + problems;
    case Verdict::incomplete: break;
    }
    // The server closed the pass, so the problems alone explain the verdict. In the last form
    // below the run's end comes first, since it may be the sole reason: the count can then be 0.
    if (a.end == RunEnd::server_close)
        return "INCOMPLETE: " + problems;
    if (a.end == RunEnd::unknown)
        return "INCOMPLETE: " + problems + "; " + end_phrase(a);
    return "INCOMPLETE: " + end_phrase(a) + "; " + problems;
}

std::optional<zakcat::Ticks> ticks_of(RecTime t)
{
    // Tested before the split below, which would turn the marker into ordinary-looking fields.
    if (t == TIME_UNKNOWN)
        return std::nullopt;
    // Undoes the packing by remainders, smallest unit first. For example 8640012345 gives frac
    // 2345 and secs 864001, then days 10 and sec 1; days then splits by 400 into 0 and 10.
    const std::uint64_t frac = t % 10000, secs = t / 10000;
    const std::uint64_t days = secs / 86400, sec = secs % 86400;
    return station::to_ticks({static_cast<int>(days / 400), static_cast<int>(days % 400), static_cast<int>(sec),
                              static_cast<int>(frac)});
}

std::string time_text(RecTime t)
{
    const std::optional<zakcat::Ticks> k = ticks_of(t);
    return k ? zakcat::format_time(*k) : std::string();
}

std::string printable(std::string_view text)
{
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // Where char is signed, a byte from 0x80 up would be negative, pass the test below 0x20
        // and index HEX out of range. As unsigned it is copied unchanged, so UTF-8 text survives;
        // byte 0x1B becomes \x1B.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) {
            out += "\\x";
            out += HEX[u >> 4];
            out += HEX[u & 15u];
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace passcheck
