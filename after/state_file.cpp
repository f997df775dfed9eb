/*
 * Renders a pass's state as one JSON line with state_text, which write_state puts in a temporary
 * file and renames over the path only after a full write and sync, so a failure before that leaves
 * the former state in place.
 */
#include "state_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "fd.h"

namespace after {

namespace {

// An unset value becomes null, so its key is still in the object.
nlohmann::json or_null(const std::optional<std::string> &v)
{
    return v ? nlohmann::json(*v) : nlohmann::json(nullptr);
}

} // namespace

std::string state_text(const AfterState &s)
{
    // nlohmann::ordered_json keeps the documented order of the fields.
    nlohmann::ordered_json j;
    j["schema"] = 1;
    j["pass"] = s.pass;
    j["key"] = s.key;
    j["request"] = s.request;
    j["antenna"] = s.antenna;
    j["band"] = s.band;
    j["start"] = s.start;
    j["end"] = s.end;
    j["verdict"] = or_null(s.verdict);
    j["state"] = s.state;
    j["tries"] = s.tries;
    j["max_tries"] = s.max_tries;
    j["next_try"] = or_null(s.next_try);
    j["window_end"] = s.window_end;
    j["summary"] = s.summary;
    j["updated"] = s.updated;
    j["page"] = s.page;
    // Text from outside (a run log's line in the summary) may hold any byte:
    // one that is not UTF-8 is replaced rather than refused.
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

bool write_state(const std::string &path, const AfterState &s, std::string &err)
{
    const std::string text = state_text(s);
    const auto slash = path.rfind('/');
    // For after/P1.json and process 412 this gives after/.P1.json.412: in the same folder, as
    // rename cannot cross file systems, and marked with the writer's process number.
    const std::string tmp = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + "." +
                            path.substr(slash == std::string::npos ? 0 : slash + 1) + "." +
                            std::to_string(::getpid());
    Fd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
    // A short write counts as failure, and the sync comes before the rename so that a crash does
    // not leave the final name on unwritten data.
    bool ok = fd.open() && ::write(fd.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
              ::fsync(fd.get()) == 0;
    const int e = errno;
    fd.reset();
    ok = ok && ::rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok) {
        err = path + ": " + std::strerror(ok ? e : errno);
        ::unlink(tmp.c_str());
    }
    return ok;
}

} // namespace after
