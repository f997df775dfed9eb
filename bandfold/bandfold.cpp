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
#include "gathered_output.h"
#include "edition.h"
#include "listing_row.h"
#include "monitor_link.h"
#include "process_start.h"
#include "program_info.h"
#include "receive_loop.h"
#include "run_end.h"
#include "run_log.h"

#ifndef BANDFOLD_EDITION
#define BANDFOLD_EDITION first
#endif

namespace {

constexpr const bandfold::Edition &edition = bandfold::editions::BANDFOLD_EDITION;

prog::Ending run()
{
    prog::gather_standard_output();
    prog::MonitorLink monitor = prog::start_up(prog::dialogue_current);
    prog::Request req;
    if (const auto status = prog::run_dialogue(prog::dialogue_current, monitor, req))
        return {*status};
    std::fputs(prog::request_summary(req).c_str(), stderr);

    prog::RunLog no_log;  // bandfold keeps no run log
    if (prog::open_telemetry(req, prog::session_current, no_log) != 0)
        return {prog::EXIT_OPEN_FAILED};

    prog::ArchiveSet archives(nullptr);
    bandfold::MdFiling md{archives.xband, no_log, edition.md_rule};
    prog::Listing listing;
    const prog::LoopEnd how = prog::receive_until_close(
        no_log, archives, [&](int pdu_kind) { listing.delivery(pdu_kind); },
        [&](const rec::Record &r, int index) { bandfold::handle_record(md, r, index, req.cpn_type, listing.fetch()); });
    return prog::end_run(how, prog::session_current, {no_log, monitor, &archives});
}

} // namespace

int main(int argc, char **argv)
{
    if (const auto status = prog::answer_info_request(argc, argv, ZAK_PROGRAM_NAME))
        return *status;
    prog::prepare_process();
    const prog::Ending end = run();
    if (end.signal != 0) {
        prog::end_gathering();  // no exit handler runs when the signal ends the process
        std::signal(end.signal, SIG_DFL);
        std::raise(end.signal);
    }
    return end.status;
}
