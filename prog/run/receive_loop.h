// receive_loop.h - the telemetry session as the programs run it: the open's
// failure exit, the receive loop over deliveries, the record walk of one
// delivery and the close request announcement.
#pragma once

#include <cstdio>
#include <span>

#include "filing/archive_file.h"
#include "dialogue/dialogue.h"
#include "dialogue/exit_status.h"
#include "run/interruption.h"
#include "run/record_faults.h"
#include "output/run_log.h"
#include "run/run_outputs.h"
#include "record/tlm_record.h"

namespace prog {

// Where a program's session messages and end of run differ.
struct SessionSettings {
    bool error_text_apart = false;   // "Error [%d]\t" then "%s\n" instead of "Error [%d, %s]"
    bool errors_in_run_log = true;   // open and receive errors also go to the run log
    int recv_error_status = 2;       // exit status after a failed receive
    const char *last_packet_end = "\n";  // after the run log's "Last packet" line at the end
    bool closing_line = false;       // "Closing connection" before the telemetry close
};
inline constexpr SessionSettings session_current{};
inline constexpr SessionSettings session_older{true, false, -2, "\n\n", true};

// Opens the telemetry session for the operator's request with the fixed
// values every program asks with (request type 2 by time range, satellite
// 33, 16 records per delivery, no pass number). Returns the open's result;
// a failure has been reported ("ZAK_tlm_open() Error [...]\t"), and the
// program ends with EXIT_OPEN_FAILED. The run's outputs are settled before
// the open waits; its failure goes to their run log.
int open_telemetry(const Request &req, const SessionSettings &settings, RunOutputs &out);

// The descriptor of the open telemetry session's socket.
int session_socket();

// How the receive loop ended.
struct LoopEnd {
    enum class Why { close_request, receive_failed, interrupted };
    Why why = Why::close_request;
    int code = 0;    // receive_failed: the receive's result
    int signal = 0;  // interrupted: the signal
};

struct Delivery {
    int result = 0;      // 0 a PDU, 2 the server's close request
    int pdu_kind = 0;    // records are present only when it is 0
    int len = 0;         // data length the receive reported
    std::span<const unsigned char> data;  // the delivered bytes
};

// Receives until something arrives for the caller (results of 1 are waited
// through). The buffer is cleared where the previous delivery wrote before
// each receive. A failed receive gives its negative result; so does a wait
// cut short by an interruption, which the caller tells by interruption().
//
// The run's outputs are settled before each wait. A wait that comes back
// empty finds the line idle: everything the run has taken is written out
// then (out.write_out()), so that a server gone silent for good costs
// nothing already received, whatever ends the process. The data request is
// repeated after each empty wait, for as long as the server stays silent.
Delivery receive_delivery(RunOutputs &out);

// "receive PDU type  [k]\treceive length [n]\n"
void print_receive_lines(const Delivery &d);

// Walks the records of a data delivery, at most 16: a first-data record
// prints "Received first data" and ends the walk, a last-data record
// "Received last data"; any other kind but data ends it silently. A data
// record that runs past the delivered bytes ends it too, and is reported
// (standard error and `log`) with the bytes it drops. on_record(record,
// index) for each data record, index 0 to 15. After an interruption the
// record in hand is finished and the walk takes no more: returns false then.
template <class OnRecord>
bool walk_delivery(std::span<const unsigned char> data, RunLog &log, OnRecord &&on_record)
{
    rec::Walk walk(data);
    for (;;) {
        if (interruption() != 0)
            return false;
        const unsigned char kind = walk.peek_kind();
        if (kind == rec::KIND_FIRST) {
            std::fputs("Received first data\n", stdout);
            return true;
        }
        if (kind == rec::KIND_LAST) {
            std::fputs("Received last data\n", stdout);
            return true;
        }
        rec::Record r;
        if (kind != rec::KIND_DATA)
            return true;
        if (!walk.next(r)) {
            report_record_overrun(walk.index(), data.size() - walk.lg(), log);
            return true;
        }
        on_record(r, walk.index() - 1);
    }
}

// The receive loop, from its start (the signal handlers are installed) to
// the server's close request, a failed receive or an interruption: prints
// the receive lines of each delivery, calls on_delivery(pdu_kind), and walks
// the records of data deliveries, reporting faults of the walk to the run
// log; the run's progress counts each delivery and data record. The run's outputs are settled before each receive and written out
// while the line is idle.
template <class OnDelivery, class OnRecord>
LoopEnd receive_until_close(RunOutputs &out, OnDelivery &&on_delivery, OnRecord &&on_record)
{
    catch_interruptions(session_socket());
    for (;;) {
        const Delivery d = receive_delivery(out);
        if (interruption() != 0)
            return {LoopEnd::Why::interrupted, 0, interruption()};
        if (d.result < 0)
            return {LoopEnd::Why::receive_failed, d.result, 0};
        print_receive_lines(d);
        out.progress.note_delivery();
        on_delivery(d.pdu_kind);
        const auto noted = [&](const rec::Record &r, int index) {
            out.progress.note_record(r);
            on_record(r, index);
        };
        if (d.pdu_kind == 0 && !walk_delivery(d.data, out.log, noted))
            return {LoopEnd::Why::interrupted, 0, interruption()};
        if (d.result == 2)
            return {LoopEnd::Why::close_request, 0, 0};
    }
}

} // namespace prog
