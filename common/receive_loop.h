// receive_loop.h - the telemetry session as the programs run it: the open's
// failure exit, the receive loop over deliveries, the record walk of one
// delivery and the close request announcement.
#pragma once

#include <cstdio>
#include <span>

#include "dialogue.h"
#include "run_log.h"
#include "tlm_record.h"

namespace prog {

// Where a program's session messages differ.
struct SessionSettings {
    bool error_text_apart = false;   // "Error [%d]\t" then "%s\n" instead of "Error [%d, %s]"
    bool errors_in_run_log = true;   // open and receive errors also go to the run log
    int recv_error_status = 2;       // exit status after a failed receive
};
inline constexpr SessionSettings session_current{};
inline constexpr SessionSettings session_older{true, false, -2};

// Exit statuses.
inline constexpr int EXIT_OPEN_FAILED = -1;
inline constexpr int EXIT_CLOSE_FAILED = -3;

// The program's receive buffer (164600 bytes).
std::span<unsigned char> recv_data();

// Reports a failed telemetry open ("ZAK_tlm_open() Error [...]\t") and ends
// the program with status -1.
[[noreturn]] void exit_open_failed(int code, const SessionSettings &settings, RunLog &log);

// Opens the telemetry session for the operator's request with the fixed
// values every program asks with (request type 2 by time range, satellite
// 33, 16 records per delivery, no pass number); a failed open is reported
// and ends the program with status -1.
void open_telemetry(const Request &req, const SessionSettings &settings, RunLog &log);

struct Delivery {
    int result = 0;      // 0 a PDU, 2 the server's close request
    int pdu_kind = 0;    // records are present only when it is 0
    int len = 0;         // data length the receive reported
    std::span<const unsigned char> data;  // the delivered bytes
};

// Receives until something arrives for the caller (results of 1 are waited
// through). The buffer is cleared where the previous delivery wrote before
// each receive. A failed receive is reported and ends the program.
Delivery receive_delivery(const SessionSettings &settings, RunLog &log);

// "receive PDU type  [k]\treceive length [n]\n"
void print_receive_lines(const Delivery &d);

// Walks the records of a data delivery, at most 16: a first-data record
// prints "Received first data" and ends the walk, a last-data record
// "Received last data"; any other kind but data ends it silently, as does a
// record that runs past the delivered bytes. on_record(record, index) for
// each data record, index 0 to 15.
template <class OnRecord>
void walk_delivery(std::span<const unsigned char> data, OnRecord &&on_record)
{
    rec::Walk walk(data);
    for (;;) {
        const unsigned char kind = walk.peek_kind();
        if (kind == rec::KIND_FIRST) {
            std::fputs("Received first data\n", stdout);
            return;
        }
        if (kind == rec::KIND_LAST) {
            std::fputs("Received last data\n", stdout);
            return;
        }
        rec::Record r;
        if (kind != rec::KIND_DATA || !walk.next(r))
            return;
        on_record(r, walk.index() - 1);
    }
}

// The receive loop: until the server's close request, print the receive
// lines of each delivery, call on_delivery(pdu_kind), and walk the records
// of data deliveries. Returns when the close request has been received.
template <class OnDelivery, class OnRecord>
void receive_until_close(const SessionSettings &settings, RunLog &log, OnDelivery &&on_delivery,
                         OnRecord &&on_record)
{
    for (;;) {
        const Delivery d = receive_delivery(settings, log);
        print_receive_lines(d);
        on_delivery(d.pdu_kind);
        if (d.pdu_kind == 0)
            walk_delivery(d.data, on_record);
        if (d.result == 2)
            return;
    }
}

// "Received connection close request \n" on standard output (flushed) and
// on standard error.
void announce_close_request();

} // namespace prog
