// bandfold.cpp - main of bandfold and bandfold_mid: fetches a telemetry pass
// like merge, lists every record in the pass listing table, and files the
// mission-data packets (APIDs 0x1CA, 0x1CB) into X-band files, one per
// mission-data group. No run log; the monitor link is made and closed but
// nothing is sent on it.
#include <csignal>
#include <cstdio>

#include "archive_file.h"
#include "band_records.h"
#include "dialogue.h"
#include "edition.h"
#include "listing_row.h"
#include "monitor_link.h"
#include "process_start.h"
#include "request_options.h"
#include "receive_loop.h"
#include "run_end.h"
#include "run_log.h"
#include "run_outputs.h"

#ifndef BANDFOLD_EDITION
#define BANDFOLD_EDITION first
#endif

namespace {

constexpr const bandfold::Edition &edition = bandfold::editions::BANDFOLD_EDITION;

prog::Ending run(const std::optional<prog::Request> &given)
{
    prog::RunOutputs out;  // everything the run writes to; settled before each wait
    prog::start_up(prog::dialogue_current, out);
    prog::Request req;
    if (const auto status = prog::take_request(prog::dialogue_current, out, given, req))
        return {*status};
    std::fputs(prog::request_summary(req).c_str(), stderr);

    prog::RunLog &no_log = out.log;  // bandfold keeps no run log: never opened
    if (prog::open_telemetry(req, prog::session_current, out) != 0)
        return {prog::EXIT_OPEN_FAILED};

    prog::ArchiveSet &archives = out.open_archives(nullptr);
    bandfold::MdFiling md{archives.xband, no_log, edition.md_rule};
    prog::Listing listing;
    const prog::LoopEnd how = prog::receive_until_close(
        out, [&](int pdu_kind) { listing.delivery(pdu_kind); },
        [&](const rec::Record &r, int index) { bandfold::handle_record(md, r, index, req.cpn_type, listing.fetch()); });
    return prog::end_run(how, prog::session_current, out);
}

} // namespace

int main(int argc, char **argv)
{
    prog::prepare_process();  // before anything is opened, the request file included
    const prog::Invocation call = prog::read_command_line(argc, argv, ZAK_PROGRAM_NAME, prog::dialogue_current);
    if (call.exit)
        return *call.exit;
    const prog::Ending end = run(call.request);
    if (end.signal != 0) {
        std::signal(end.signal, SIG_DFL);
        std::raise(end.signal);
    }
    return end.status;
}
