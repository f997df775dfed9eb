// progress.h - how far a run has come, for whoever watches the station: a
// progress file (--status-file FILE, request key status-file) and, when the
// service manager gave the process a NOTIFY_SOCKET, its status text.
//
// The progress file is one JSON object, replaced whole (a temporary file
// beside it, renamed over it), so a reader never sees half of one:
//
//   {"schema":1, "program":"merge", "pid":123, "state":"running",
//    "started":"2026-12-18 11:58:00", "updated":"2026-12-18 11:59:03",
//    "antenna":1, "band":"S", "start":"2026-12-18 11:58:00", "end":"rest",
//    "deliveries":12, "records":190, "last_record":"2026-12-18 11:59:02.5000",
//    "run_log":"/var/lib/zakn/passes/NAME/log/20261218_1158.log"}
//
// and at the end "state":"ended" with "exit_status" (as the parent sees it:
// 255 for a failed open; 128 + the signal, with "signal":"SIGTERM", for an
// interrupted run). The status text is one datagram "STATUS=receiving: 190
// records, last 2026-12-18 11:59:02" and at the end "STATUS=ended: exit
// status 0, 3000 records, last ...".
//
// Both are written at the run's waits (RunOutputs::settle), at most about
// once a second, and once at the end. Between them a record costs a count
// and a copy of its time; without the option and without NOTIFY_SOCKET
// nothing at all is done, so a run is as it always was.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "dialogue/dialogue.h"
#include "record/tlm_record.h"

namespace prog {

// A descriptor closed with its owner.
class OwnedFd {
public:
    OwnedFd() = default;
    explicit OwnedFd(int fd) : fd_(fd) {}
    OwnedFd(OwnedFd &&o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    OwnedFd &operator=(OwnedFd &&o) noexcept;
    OwnedFd(const OwnedFd &) = delete;
    OwnedFd &operator=(const OwnedFd &) = delete;
    ~OwnedFd();
    int get() const { return fd_; }

private:
    int fd_ = -1;
};

class Progress {
public:
    // Reporting begins, for the request about to be opened: into
    // req.status_file when it is given, and to NOTIFY_SOCKET when the
    // environment names one. `program` is the deliverable's name, `run_log`
    // the run log's file (empty: the run keeps none).
    void begin(std::string_view program, const Request &req, const std::string &run_log);
    bool active() const { return active_; }

    void note_delivery()
    {
        if (active_)
            ++deliveries_;
    }
    void note_record(const rec::Record &r)
    {
        if (!active_)
            return;
        ++records_;
        for (std::size_t i = 0; i < last_time_.size(); ++i)
            last_time_[i] = r.at(rec::OFF_TIME + i);
    }

    // At a wait: written when about a second has passed since the last time.
    void tick();
    // The run's end: written at once, "ended" with the status it ends with.
    void end(int status, int signal);

private:
    void write(bool ended);
    std::string json(bool ended, const std::string &now) const;
    std::string status_text(bool ended) const;
    void write_file(const std::string &text);
    void notify(const std::string &text) const;

    bool active_ = false;
    std::string file_;
    OwnedFd notify_fd_;
    std::string notify_address_;
    std::string program_, run_log_, started_;
    int pid_ = 0;
    int antenna_ = 0;
    std::string band_, start_, end_;
    std::uint64_t deliveries_ = 0, records_ = 0;
    std::array<unsigned char, rec::TIME_LEN> last_time_{};
    int exit_status_ = 0;
    int signal_ = 0;
    bool file_failed_ = false;
    std::chrono::steady_clock::time_point last_write_{};
};

// "2026-12-18 11:59:02.5000" from a record's time (BCD year, day of the
// year, hour, minute, second, ten-thousandths).
std::string record_time_text(const std::array<unsigned char, rec::TIME_LEN> &t);

} // namespace prog
