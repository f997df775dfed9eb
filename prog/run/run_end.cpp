// run_end.cpp - the end of run after the close request, a failed receive or
// an interruption.
#include "run/run_end.h"

#include <cstdio>
#include <string>

#include "ZAK_all.h"
#include "run/interruption.h"
#include "process_start.h"

namespace prog {

namespace {

// "Received connection close request \n" on standard output (flushed) and
// on standard error.
void announce_close_request()
{
    std::fputs("Received connection close request \n", stdout);
    std::fflush(stdout);
    std::fputs("Received connection close request \n", stderr);
}

void close_files(RunOutputs &out)
{
    if (ArchiveSet *archives = out.archives())
        archives->close();
}

// A signal that came while the session was being closed: the close was
// cut short or has finished; the files are closed. The run ends by the
// signal, as a run interrupted earlier does, and a close that the signal cut
// short is no close failure.
Ending interrupted_after_close(int sig, RunOutputs &out, bool failures_reported)
{
    if (!failures_reported)
        report_output_failures(out);
    report_interruption(sig, out.log);
    out.log.close();
    out.monitor.close();
    std::fflush(stdout);
    std::fflush(stderr);
    return {0, sig};
}

Ending after_close_request(const SessionSettings &settings, RunOutputs &out, const EndDate *end_date)
{
    announce_close_request();
    if (end_date != nullptr) {
        log_last_packet(out.log, *end_date, settings.last_packet_end);
        out.log.flush();
    }
    if (settings.closing_line)
        std::fputs("Closing connection\n", stderr);
    close_files(out);
    out.settle();
    int rc = 0;
    {
        // A signal from here on bounds the wait for the close response.
        const SignalBoundsServerWait bound;
        rc = ZAK_tlm_close();
    }
    if (interruption() != 0)
        return interrupted_after_close(interruption(), out, false);
    const bool output_failed = report_output_failures(out);
    if (rc != 0) {
        std::fprintf(stderr, "ZAK_tlm_close() Error [%d]\n", rc);
        std::fflush(stderr);
        if (end_date != nullptr) {
            out.log.printf("ZAK_tlm_close() Error [%d]\n", rc);
            log_last_packet(out.log, *end_date, "\n");
        }
        out.log.close();
        return {EXIT_CLOSE_FAILED, 0};
    }
    out.monitor.close();
    if (interruption() != 0)
        return interrupted_after_close(interruption(), out, true);
    std::fputs("Exiting\n", stderr);
    out.log.close();
    return {output_failed ? EXIT_OUTPUT_FAILED : 0, 0};
}

Ending after_failed_receive(int rc, const SessionSettings &settings, RunOutputs &out)
{
    if (settings.error_text_apart) {
        std::fprintf(stderr, "ZAK_tlm_recv() Error [%d]\t", rc);
        std::fprintf(stderr, "%s\n", error_str(rc));
    } else {
        std::fprintf(stderr, "ZAK_tlm_recv() Error [%d, %s]\n", rc, error_str(rc));
    }
    if (settings.errors_in_run_log && out.log.is_open()) {
        out.log.printf("ZAK_tlm_recv() Error [%d, %s]\n", rc, error_str(rc));
        out.log.flush();
    }
    std::fflush(stderr);
    close_files(out);
    report_output_failures(out);
    if (const int sig = interruption(); sig != 0) {
        // A signal while the run was ending: it ends by the signal.
        report_interruption(sig, out.log);
        out.log.close();
        return {0, sig};
    }
    out.log.close();
    return {settings.recv_error_status, 0};
}

// Everything filed is made whole and closed before the server is told, so a
// second signal or a silent server cannot cost a packet.
Ending after_interruption(int sig, const SessionSettings &settings, RunOutputs &out, const EndDate *end_date)
{
    if (end_date != nullptr)
        log_last_packet(out.log, *end_date, settings.last_packet_end);
    close_files(out);
    report_output_failures(out);
    report_interruption(sig, out.log);
    out.log.close();
    std::fflush(stdout);
    out.settle();
    {
        const BoundedServerWait bound;
        ZAK_tlm_close();  // its outcome changes nothing: the run ends by the signal
    }
    out.monitor.close();
    std::fflush(stdout);
    std::fflush(stderr);
    return {0, sig};
}

} // namespace

void log_last_packet(RunLog &log, const EndDate &e, const char *end)
{
    log.printf("Last packet %.2x%.2x/%.2x%.2x-%.2x:%.2x:%.2x:%.2x:%.2x%s", e[0], e[1], e[2], e[3],
               e[4], e[5], e[6], e[7], e[8], end);
}

bool report_output_failures(RunOutputs &out)
{
    unsigned long lost = 0;
    std::string failed;
    const auto add = [&failed](const char *stream) {
        if (!failed.empty())
            failed += ", ";
        failed += stream;
    };
    if (const ArchiveSet *archives = out.archives())
        for (const ArchiveFile *kind : {&archives->sband, &archives->xband, &archives->dump}) {
            lost += kind->lost();
            if (kind->ever_failed())
                add(kind->kind());
        }
    out.log.flush();
    if (out.log.failed())
        add("run log");
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0 || standard_output_was_closed())
        add("standard output");
    if (failed.empty() && lost == 0)
        return false;
    std::fprintf(stderr, "Run ended with output failures: %lu packets could not be filed; failed: %s\n", lost,
                 failed.c_str());
    std::fflush(stderr);
    out.log.printf("Run ended with output failures: %lu packets could not be filed; failed: %s\n", lost,
                   failed.c_str());
    out.log.flush();
    return true;
}

void report_interruption(int sig, RunLog &log)
{
    std::fprintf(stderr, "Run interrupted by %s\n", signal_name(sig));
    std::fflush(stderr);
    log.printf("Run interrupted by %s\n", signal_name(sig));
    log.flush();
}

Ending end_run(const LoopEnd &how, const SessionSettings &settings, RunOutputs &out, const EndDate *end_date)
{
    // The monitor's last packets go before the files are closed, so that it
    // has that time to take them.
    out.monitor.deliver();
    switch (how.why) {
    case LoopEnd::Why::receive_failed: return after_failed_receive(how.code, settings, out);
    case LoopEnd::Why::interrupted: return after_interruption(how.signal, settings, out, end_date);
    case LoopEnd::Why::close_request: break;
    }
    return after_close_request(settings, out, end_date);
}

} // namespace prog
