/*
 * Sets up one refill as a directory of its own, holding a request file derived from the pass's.
 * The text is made in memory first, then the directories and last the file, each step running only
 * if the one before succeeded. Errors come back through err, and what was made before a failure
 * stays on disk.
 */
#include "refill_request.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace refill {

namespace {

bool make_dir(const std::string &dir, std::string &err)
{
    // A directory already there is an error too, which is what keeps a second run out of an
    // earlier refill's directory.
    if (::mkdir(dir.c_str(), 0777) != 0) {
        err = dir + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

// Writes a new file (never over an existing one).
bool write_new(const std::string &path, const std::string &text, std::string &err)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    bool ok = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (fd >= 0)
        ok = ::close(fd) == 0 && ok;
    if (!ok)
        err = path + ": " + std::strerror(errno);
    return ok;
}

} // namespace

bool write_refill_request(const RequestFile &pass, const std::string &pass_path, const TimeRange &range,
                          std::string out, std::string &path, std::string &err)
{
    if (out.empty()) {
        err = "no directory for the refills";
        return false;
    }
    if (out.back() != '/')
        out += '/';
    std::error_code ec;
    std::filesystem::create_directories(out, ec);
    if (ec) {
        err = out + ": " + ec.message();
        return false;
    }
    const std::string start = request_text(range.start);
    const std::string end = range.end ? request_text(*range.end) : "rest";
    // Named by the start alone, to the second: of two ranges with the same start the second would
    // be refused.
    const std::string dir = out + "refill-" + start + "/";
    RequestFile req = pass;
    // A refill is a run of its own: it neither reports as the pass's run
    // (the pass's progress file) nor needs leave to run over its own log.
    req.erase("dry-run");
    req.erase("status-file");
    req.erase("again");
    req.set("start", start);
    req.set("end", end);
    req.set("sband-archive", dir + "sband/");
    req.set("xband-archive", dir + "xband/");
    req.set("dump-archive", dir + "dump/");
    req.set("zakn-log", dir + "log/");
    path = dir + "request";
    std::string text;
    // A value the text cannot hold stops the chain here, with out made but no refill directory in
    // it. path is set by then, so it counts only when the result is true.
    return request_text(req,
                        "refill of the pass of " + pass_path + ": " + start + " to " + end +
                            "\njoin with: passrefill join --request " + pass_path + " " + path,
                        text, err) &&
           make_dir(dir, err) && make_dir(dir + "sband", err) && make_dir(dir + "xband", err) &&
           make_dir(dir + "dump", err) && make_dir(dir + "log", err) && write_new(path, text, err);
}

} // namespace refill
