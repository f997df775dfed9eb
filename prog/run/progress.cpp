// progress.cpp - the progress file and the service manager's status text.
#include "run/progress.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "filing/archive_file.h"
#include "run/interruption.h"
#include "record/prog_env.h"

namespace prog {

// Turns a run's counts and last record time into a JSON file and a status datagram. begin()
// decides which of the two exist and captures the request's texts once; tick() and end() both go
// through write(), which renders the current state for each output in use. Until begin() finds an
// output, active_ stays false and the other calls do nothing. end() stores the exit status and
// signal before it writes, because both texts read them. A failed output is not passed to the
// caller.
OwnedFd &OwnedFd::operator=(OwnedFd &&o) noexcept
{
    // A self-move would otherwise close the descriptor and then forget its number.
    if (this != &o) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = o.fd_;
        // The source gives up the number, so its destructor does not close the descriptor now
        // owned here.
        o.fd_ = -1;
    }
    return *this;
}

OwnedFd::~OwnedFd()
{
    if (fd_ >= 0)
        ::close(fd_);
}

namespace {

// "YYYY-MM-DD hh:mm:ss" (UTC) of the clock now.
std::string utc_now()
{
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::gmtime_r(&now, &tm);
    std::array<char, 32> text{};
    std::strftime(text.data(), text.size(), "%Y-%m-%d %H:%M:%S", &tm);
    return text.data();
}

// A request time: "YYYY-MM-DD hh:mm:ss" from its 14 digits; any other text
// as it is (the JSON writer escapes it).
std::string request_time_text(const std::string &t)
{
    if (t.size() != 14 || t.find_first_not_of("0123456789") != std::string::npos)
        return t;
    // 20261218115800 becomes 2026-12-18 11:58:00.
    return t.substr(0, 4) + "-" + t.substr(4, 2) + "-" + t.substr(6, 2) + " " + t.substr(8, 2) + ":" +
           t.substr(10, 2) + ":" + t.substr(12, 2);
}

const char *band_word(int band)
{
    switch (band) {
    case BAND_S: return "S";
    case BAND_X: return "X";
    case BAND_ALL: return "all";
    default: return "?";
    }
}

// A JSON string: quotes, backslashes and control characters escaped.
std::string quoted(std::string_view s)
{
    std::string out = "\"";
    for (const char c : s) {
        // Where char is signed, bytes from 0x80 up would compare as negative, fall below 0x20 and
        // be escaped; as unsigned they pass through unchanged.
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20 || u == 0x7F) {
            std::array<char, 8> esc{};
            std::snprintf(esc.data(), esc.size(), "\\u%04x", unsigned{u});
            out += esc.data();
        } else {
            out += c;
        }
    }
    return out + "\"";
}

int bcd(unsigned char b)
{
    // Each half byte is one decimal digit: 0x59 gives 5 * 10 + 9 = 59. Halves above 9 are not
    // rejected.
    return (b >> 4) * 10 + (b & 0x0F);
}

// The service manager's socket: a path, or an abstract name after "@".
bool notify_address(const std::string &name, sockaddr_un &addr, socklen_t &len)
{
    addr = sockaddr_un{};
    addr.sun_family = AF_UNIX;
    // A name as long as sun_path is refused too, which leaves room for a path's terminating zero.
    if (name.size() < 2 || name.size() >= sizeof addr.sun_path || (name[0] != '/' && name[0] != '@'))
        return false;
    std::memcpy(addr.sun_path, name.data(), name.size());
    if (name[0] == '@')
        addr.sun_path[0] = '\0';
    // Every byte counted belongs to an abstract name, so no terminator is added for one; a path
    // counts its zero. "@zak" adds 4 to the offset, "/zak" adds 5.
    len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size() + (name[0] == '@' ? 0 : 1));
    return true;
}

} // namespace

std::string record_time_text(const std::array<unsigned char, rec::TIME_LEN> &t)
{
    // Two digits per byte: 0x20 0x26 gives 2026, and 0x03 0x52 gives day 352, which is 18 December
    // in that year.
    const int year = bcd(t[0]) * 100 + bcd(t[1]);
    const int doy = bcd(t[2]) * 100 + bcd(t[3]);
    std::uint8_t month = 0;
    std::uint8_t day = 0;
    doy2sensible_values(year, doy, month, day);
    std::array<char, 48> text{};
    std::snprintf(text.data(), text.size(), "%04d-%02u-%02u %02d:%02d:%02d.%02d%02d", year, unsigned{month},
                  unsigned{day}, bcd(t[4]), bcd(t[5]), bcd(t[6]), bcd(t[7]), bcd(t[8]));
    return text.data();
}

void Progress::begin(std::string_view program, const Request &req, const std::string &run_log)
{
    file_ = req.status_file;
    notify_address_ = env_or_empty("NOTIFY_SOCKET");
    // If the socket cannot be made, the descriptor stays negative and only the file, if one is
    // asked for, keeps reporting active.
    if (!notify_address_.empty())
        notify_fd_ = OwnedFd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    active_ = !file_.empty() || notify_fd_.get() >= 0;
    if (!active_)
        return;
    program_ = program;
    run_log_ = run_log;
    started_ = utc_now();
    pid_ = static_cast<int>(::getpid());
    antenna_ = req.ant;
    band_ = band_word(req.band);
    start_ = request_time_text(req.start_tim.text());
    end_ = req.end_tim.empty() ? "rest" : request_time_text(req.end_tim.text());
    // This first write also starts the one-second interval that tick() measures.
    write(false);
}

void Progress::tick()
{
    if (!active_)
        return;
    // The steady clock keeps the interval right when the system time is set. Counts skipped here
    // are not lost, since the next write gives the totals.
    if (std::chrono::steady_clock::now() - last_write_ < std::chrono::seconds(1))
        return;
    write(false);
}

void Progress::end(int status, int signal)
{
    if (!active_)
        return;
    // The parent sees only the low eight bits: -1 becomes 255 and -2 becomes 254. SIGTERM, 15,
    // gives 143.
    exit_status_ = signal != 0 ? 128 + signal : status & 0xFF;
    signal_ = signal;
    write(true);
}

void Progress::write(bool ended)
{
    // Stamped before the outputs are tried, so a failing file is also retried no more than about
    // once a second.
    last_write_ = std::chrono::steady_clock::now();
    if (!file_.empty())
        write_file(json(ended, utc_now()));
    if (notify_fd_.get() >= 0)
        notify(status_text(ended));
}

std::string Progress::json(bool ended, const std::string &now) const
{
    // Before the first record last_time_ is all zeros and no real time, so last_record is null
    // then.
    std::string j = "{\"schema\":1,\"program\":" + quoted(program_) + ",\"pid\":" + std::to_string(pid_) +
                    ",\"state\":" + (ended ? "\"ended\"" : "\"running\"") + ",\"started\":" + quoted(started_) +
                    ",\"updated\":" + quoted(now) + ",\"antenna\":" + std::to_string(antenna_) +
                    ",\"band\":" + quoted(band_) + ",\"start\":" + quoted(start_) + ",\"end\":" + quoted(end_) +
                    ",\"deliveries\":" + std::to_string(deliveries_) + ",\"records\":" + std::to_string(records_) +
                    ",\"last_record\":" + (records_ == 0 ? std::string("null") : quoted(record_time_text(last_time_)));
    if (ended) {
        j += ",\"exit_status\":" + std::to_string(exit_status_);
        if (signal_ != 0)
            j += ",\"signal\":" + quoted(signal_name(signal_));
    }
    j += ",\"run_log\":" + (run_log_.empty() ? std::string("null") : quoted(run_log_));
    return j + "}\n";
}

std::string Progress::status_text(bool ended) const
{
    std::string s = ended ? "STATUS=ended: exit status " + std::to_string(exit_status_) + ", " : "STATUS=receiving: ";
    s += std::to_string(records_) + " records";
    // The first 19 characters end with the seconds, which drops the fraction.
    if (records_ > 0)
        s += ", last " + record_time_text(last_time_).substr(0, 19);
    return s;
}

void Progress::write_file(const std::string &text)
{
    // Being in the same directory keeps the rename within one file system, and the process number
    // keeps two runs from sharing a temporary file.
    const std::string temporary = file_ + ".tmp." + std::to_string(pid_);
    // Holds the error for the message, as unlink may change errno. A short write sets no errno and
    // is reported as ENOSPC.
    int err = 0;
    {
        const OwnedFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
        if (fd.get() < 0)
            err = errno;
        else if (errno = 0; ::write(fd.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            err = errno != 0 ? errno : ENOSPC;
    }
    // Renamed only after a complete write; on failure the previous progress file stays in place.
    if (err == 0 && ::rename(temporary.c_str(), file_.c_str()) != 0)
        err = errno;
    if (err == 0)
        return;
    ::unlink(temporary.c_str());
    // Later writes are still tried, but the message appears once per run, even if some succeed in
    // between.
    if (!file_failed_)
        std::fprintf(stderr, "Status file write error: %s: %s\n", file_.c_str(), std::strerror(err));
    file_failed_ = true;
}

void Progress::notify(const std::string &text) const
{
    sockaddr_un addr{};
    socklen_t len = 0;
    // An unusable name is dropped silently at each write; the progress file is not affected.
    if (!notify_address(notify_address_, addr, len))
        return;
    // The manager's status is a courtesy: a datagram it does not take is
    // not the run's failure.
    (void)::sendto(notify_fd_.get(), text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT,
                   reinterpret_cast<const sockaddr *>(&addr), len);
}

} // namespace prog
