// pass_files.cpp - a scheduled pass's request, environment, timer and
// directories.
#include "pass_files.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace schedule {

namespace {

// The keys a scheduled request gets from its pass, never from the template.
constexpr std::array<const char *, 9> kPassKeys{"band",          "antenna",      "start",    "end",    "sband-archive",
                                                "xband-archive", "dump-archive", "zakn-log", "dry-run"};

std::string about(const Pass &p)
{
    return "antenna " + std::to_string(p.antenna) + ", " + band_words(p.band) + ", " + date_time_text(p.start) +
           " to " + date_time_text(p.end) + " UTC";
}

// Sets the pass's own keys over a copy of the template; a template that check_template passed has
// none of them, so they land after its keys. Fails when a value cannot be written, such as a
// directory with a # in its path.
bool request_of(const Pass &p, const std::string &dir, const refill::RequestFile &tmpl, std::string &text,
                std::string &err)
{
    refill::RequestFile req = tmpl;
    req.set("band", p.band);
    req.set("antenna", std::to_string(p.antenna));
    req.set("start", digits_text(p.start));
    req.set("end", digits_text(p.end));
    req.set("sband-archive", dir + "sband/");
    req.set("xband-archive", dir + "xband/");
    req.set("dump-archive", dir + "dump/");
    req.set("zakn-log", dir + "log/");
    return refill::request_text(req, p.name() + ": " + about(p) + " (written by passschedule)", text, err);
}

// found compares this text byte for byte with the file there, so a changed word here, or another
// lead, makes a timer written earlier count as different and the schedule be refused.
// AccuracySec=1s replaces systemd's default of a minute, which could use up half of a 120 second
// lead.
std::string timer_of(const Pass &p, const Places &places, Seconds at)
{
    return "# zakn-pass@" + p.name() + ".timer - written by passschedule: starts the pass of\n# " + places.passes +
           "/" + p.name() + ".conf " + std::to_string(places.lead) + " seconds before its start.\n" +
           "[Unit]\nDescription=ZAKN pass " + p.name() + " (" + about(p) + ")\n\n" +
           "[Timer]\nOnCalendar=" + date_time_text(at) + " UTC\nAccuracySec=1s\n" +
           "# A pass whose time went by while the machine was off is not run late.\nPersistent=false\n\n" +
           "[Install]\nWantedBy=timers.target\n";
}

PassFile::Found found(const std::string &path, const std::string &text)
{
    // st starts zeroed, so when lstat fails for another reason than a missing file it shows no
    // regular file and the result is different. A symbolic link gives different too, since lstat
    // does not follow it.
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT)
        return PassFile::Found::none;
    std::string there;
    return !S_ISREG(st.st_mode) || !read_file(path, there) || there != text ? PassFile::Found::different
                                                                             : PassFile::Found::same;
}

// A descriptor closed with it, and the temporary file's name removed with it
// unless it was linked into its place.
struct Temporary {
    int fd = -1;
    std::string path;
    // Runs on success as well: link has then given the file its second, final name, and removing
    // this one leaves that in place. An fd of -1 or an empty path means nothing to do.
    ~Temporary()
    {
        if (fd >= 0)
            ::close(fd);
        if (!path.empty())
            ::unlink(path.c_str());
    }
};

// Reads errno, so nothing that may change it can come between the failed call and this one.
// Callers return its result directly, so the message is made before Temporary closes and unlinks.
bool failed(const std::string &what, std::string &err)
{
    err = what + ": " + std::strerror(errno);
    return false;
}

// Writes a file that is not there: a temporary beside it, then a link to
// its name (which fails rather than replace a file there meanwhile).
bool write_new(const std::string &path, const std::string &text, std::string &err)
{
    // For passes/X.conf the temporary is passes/.X.conf. and six characters mkostemp picks. The
    // same directory keeps both names on one file system, which link needs.
    const std::size_t slash = path.rfind('/');
    std::string name = path.substr(0, slash + 1) + "." + path.substr(slash + 1) + ".XXXXXX";
    Temporary tmp;
    tmp.fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (tmp.fd < 0)
        return failed(path, err);
    // Set only once the file exists, so that a failed mkostemp leaves nothing to unlink.
    tmp.path = name;
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(tmp.fd, text.data() + done, text.size() - done);
        if (n < 0 && errno != EINTR)
            return failed(path, err);
        done += n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    // mkostemp makes the file readable by its owner alone, hence the chmod; fsync puts the text on
    // disk before the final name can point to it.
    if (::fchmod(tmp.fd, 0644) != 0 || ::fsync(tmp.fd) != 0)
        return failed(path, err);
    const int fd = tmp.fd;
    // Given up before close, so that the destructor does not close the same number again.
    tmp.fd = -1;
    if (::close(fd) != 0 || ::link(tmp.path.c_str(), path.c_str()) != 0)
        return failed(path, err);
    return true;
}

// A directory there or made; given STATE's owner when made by root.
bool make_dir(const std::string &dir, const struct stat &owner, std::string &err)
{
    if (::mkdir(dir.c_str(), 0755) != 0) {
        struct stat st{};
        if (errno == EEXIST && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            return true;
        return failed(dir, err);
    }
    if (::geteuid() == 0 && ::chown(dir.c_str(), owner.st_uid, owner.st_gid) != 0)
        return failed(dir, err);
    return true;
}

} // namespace

bool read_file(const std::string &path, std::string &text)
{
    Temporary f;  // the descriptor alone
    f.fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    struct stat st{};
    // Checked on the open descriptor, so that the file tested is the file read.
    if (f.fd < 0 || ::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    text.clear();
    std::array<char, 65536> buf{};
    for (;;) {
        const ssize_t n = ::read(f.fd, buf.data(), buf.size());
        if (n < 0 && errno == EINTR)
            continue;
        // 0 is the end of the file; on an error text is left with what was read so far.
        if (n <= 0)
            return n == 0;
        text.append(buf.data(), static_cast<std::size_t>(n));
    }
}

bool PassPlan::all_there() const
{
    return std::all_of(files.begin(), files.end(), [](const PassFile &f) { return f.found == PassFile::Found::same; });
}

bool check_template(const refill::RequestFile &tmpl, std::string &err)
{
    for (const char *key : kPassKeys)
        if (tmpl.get(key)) {
            err = std::string("key ") + key + " is each pass's own (passschedule writes it from the schedule)";
            return false;
        }
    return true;
}

bool plan_pass(const Pass &pass, const Places &places, const refill::RequestFile &tmpl, PassPlan &plan,
               std::string &err)
{
    plan = PassPlan{};
    plan.pass = pass;
    // With a start of 12:00:00 and the default lead of 120 this is 11:58:00.
    plan.timer = pass.start - std::chrono::seconds{places.lead};
    plan.unit = "zakn-pass@" + pass.name() + ".timer";
    const std::string dir = places.state + "/passes/" + pass.name() + "/";
    std::string request;
    if (!request_of(pass, dir, tmpl, request, err))
        return false;
    plan.files.push_back({places.passes + "/" + pass.name() + ".conf", request});
    if (!pass.program.empty())
        plan.files.push_back({places.passes + "/" + pass.name() + ".env", "ZAKN_PROGRAM=" + pass.program + "\n"});
    plan.files.push_back({places.units + "/" + plan.unit, timer_of(pass, places, plan.timer)});
    for (PassFile &f : plan.files)
        f.found = found(f.path, f.text);
    // make_dir makes one level at a time, so this order counts, and places.state itself must be
    // there.
    plan.dirs = {places.state + "/passes", dir};
    for (const char *sub : {"sband", "xband", "dump", "log"})
        plan.dirs.push_back(dir + sub);
    return true;
}

// Files marked different are skipped without a message, so the caller must refuse such a plan
// first. What was made before a failure stays, and a later run finds it the same and goes on.
bool write_pass(const PassPlan &plan, const Places &places, std::string &err)
{
    struct stat owner{};
    if (::stat(places.state.c_str(), &owner) != 0)
        return failed(places.state, err);
    for (const std::string &dir : plan.dirs)
        if (!make_dir(dir, owner, err))
            return false;
    // The timer last: it never names a request that is not there.
    for (const PassFile &f : plan.files)
        if (f.found == PassFile::Found::none && !write_new(f.path, f.text, err))
            return false;
    return true;
}

} // namespace schedule
