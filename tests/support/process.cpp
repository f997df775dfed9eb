/*
 * Starts child programs with a controlled environment and redirected standard streams, and gives
 * tests temporary folders and small file helpers. A child is either run to its end, with input fed
 * and both outputs drained in one poll loop, or kept in a Background object that hands out its
 * output by the line. Both ways go through spawn() for the fork and decode() for the exit status.
 * The parent closes its copies of the child's pipe ends right after spawning, since end of output
 * is seen only when no writer is left. A Background remembers that its child was reaped, and from
 * then on its pid is not signalled again.
 */
#include "process.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

extern bool zak_test_private_net;
extern char **environ;

namespace zt {

namespace {

using Clock = std::chrono::steady_clock;

// What the programs and the library read from the environment. A test gets
// none of them from whoever runs it (an operator's shell may well have them
// set): a test that wants one sets it.
constexpr std::array kProgramVariables{"TLMPATH",       "ZAKN_LOG", "SBAND_ARCHIVE", "XBAND_ARCHIVE",
                                       "DUMP_ARCHIVE",  "TIME0",    "TIME1"};

// The order decides who wins: inherited values first, then the removals, then opt.env. A name in
// both unset_env and env therefore ends up set.
std::vector<std::string> make_env(const Options &opt)
{
    std::map<std::string, std::string> env;
    for (char **e = environ; *e != nullptr; ++e) {
        std::string s(*e);
        // Splits at the first "=", so A=b=c gives A the value "b=c"; entries without "=" are
        // dropped.
        auto eq = s.find('=');
        if (eq != std::string::npos)
            env[s.substr(0, eq)] = s.substr(eq + 1);
    }
    for (const char *name : kProgramVariables)
        env.erase(name);
    for (const auto &u : opt.unset_env)
        env.erase(u);
    for (const auto &[k, v] : opt.env)
        env[k] = v;
    std::vector<std::string> out;
    out.reserve(env.size());
    for (const auto &[k, v] : env)
        out.push_back(k + "=" + v);
    return out;
}

// fork + exec with the given descriptors as 0, 1, 2. Returns the pid.
pid_t spawn(const std::string &path, const std::vector<std::string> &args, const Options &opt,
            int in_fd, int out_fd, int err_fd)
{
    // All strings and pointer arrays are built before the fork, leaving the child little but
    // system calls. The arrays point into these strings, which must not change before execve.
    std::vector<std::string> envs = make_env(opt);
    std::vector<char *> argv;
    std::string p0 = path;
    argv.push_back(p0.data());
    std::vector<std::string> a = args;
    for (auto &s : a)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    std::vector<char *> envp;
    for (auto &s : envs)
        envp.push_back(s.data());
    envp.push_back(nullptr);

    pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(in_fd, 0);
        dup2(out_fd, 1);
        dup2(err_fd, 2);
        // Keeps the parent's other descriptors, such as pipes of other running programs, from
        // being held open by the child.
        for (int fd = 3; fd < 1024; ++fd)
            close(fd);
        // run() ignores SIGPIPE in the parent, and an ignored signal stays ignored across exec.
        signal(SIGPIPE, SIG_DFL);
        if (!opt.cwd.empty() && chdir(opt.cwd.c_str()) != 0)
            _exit(126);
        // execve does not search PATH, so path must lead to the file itself. To the parent, 127
        // means it could not be executed and 126 that the working directory could not be entered.
        execve(path.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    return pid;
}

// Exit code 3 gives 3; death by SIGKILL gives -1 with 9 in *sig. sig is left alone after a normal
// exit.
int decode(int wstatus, int *sig)
{
    if (WIFEXITED(wstatus))
        return WEXITSTATUS(wstatus);
    if (WIFSIGNALED(wstatus) && sig != nullptr)
        *sig = WTERMSIG(wstatus);
    return -1;
}

} // namespace

std::string bin_dir() { return ZAK_BIN_DIR; }
std::string bin(const std::string &name) { return bin_dir() + "/" + name; }
bool private_net() { return zak_test_private_net; }

Result run(const std::string &path, const std::vector<std::string> &args, const Options &opt)
{
    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    pid_t pid = spawn(path, args, opt, in[0], out[1], err[1]);
    close(in[0]);
    close(out[1]);
    close(err[1]);
    // A program may exit without reading its input; the write then fails with an error instead of
    // killing the test. The setting stays for the whole process.
    signal(SIGPIPE, SIG_IGN);

    Result r;
    std::size_t written = 0;
    int in_fd = in[1];
    if (opt.stdin_text.empty()) {
        close(in_fd);
        in_fd = -1;
    } else {
        // A blocking write of a large text could deadlock: the program stuck on a full output
        // pipe, this side stuck on a full input pipe.
        fcntl(in_fd, F_SETFL, O_NONBLOCK);
    }
    // Counts stdout and stderr. The loop goes on until both have ended and the input is written or
    // given up.
    int fds_open = 2;
    auto deadline = Clock::now() + opt.timeout;
    char buf[65536];
    while (fds_open > 0 || in_fd >= 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            r.timed_out = true;
            kill(pid, SIGKILL);
            break;
        }
        pollfd p[3];
        int n = 0;
        if (out[0] >= 0) p[n++] = {out[0], POLLIN, 0};
        if (err[0] >= 0) p[n++] = {err[0], POLLIN, 0};
        if (in_fd >= 0) p[n++] = {in_fd, POLLOUT, 0};
        // Waits at most a second at a time, then the deadline is checked again.
        if (poll(p, static_cast<nfds_t>(n), static_cast<int>(std::min<long long>(left, 1000))) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < n; ++i) {
            if (p[i].revents == 0) continue;
            if (p[i].fd == in_fd) {
                ssize_t w = write(in_fd, opt.stdin_text.data() + written, opt.stdin_text.size() - written);
                if (w > 0) written += static_cast<std::size_t>(w);
                // After an error the rest of the text is dropped. Closing the pipe is what shows
                // the program the end of its input.
                if (w < 0 || written == opt.stdin_text.size()) {
                    close(in_fd);
                    in_fd = -1;
                }
                continue;
            }
            ssize_t got = read(p[i].fd, buf, sizeof buf);
            if (got > 0) {
                (p[i].fd == out[0] ? r.out : r.err).append(buf, static_cast<std::size_t>(got));
            } else {
                // p[i] holds its own copy of the descriptor, so it can still be closed after the
                // entry is set to -1.
                if (p[i].fd == out[0]) out[0] = -1; else err[0] = -1;
                close(p[i].fd);
                --fds_open;
            }
        }
    }
    if (in_fd >= 0) close(in_fd);
    if (out[0] >= 0) close(out[0]);
    if (err[0] >= 0) close(err[0]);
    int ws = 0;
    // The program may still be running after closing its outputs.
    auto end = Clock::now() + (r.timed_out ? std::chrono::milliseconds(5000) : opt.timeout);
    // The limit starts afresh here: with 60 s, a program that closes its outputs after 50 s may
    // run on until 110 s. One already killed gets 5 s to be collected.
    while (waitpid(pid, &ws, WNOHANG) == 0) {
        if (Clock::now() > end) {
            r.timed_out = true;
            kill(pid, SIGKILL);
            waitpid(pid, &ws, 0);
            break;
        }
        usleep(2000);
    }
    r.status = decode(ws, &r.signal);
    return r;
}

// stderr goes to a file rather than a pipe, so the program cannot block on messages no one is
// reading, and err() can look at them at any time. Its input is /dev/null, an immediate end of
// file.
Background::Background(const std::string &path, const std::vector<std::string> &args, const Options &opt)
{
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    char tmpl[] = "/tmp/zt-bg-err-XXXXXX";
    int errfd = mkstemp(tmpl);
    if (errfd < 0)
        throw std::runtime_error("mkstemp failed");
    err_path_ = tmpl;
    int nullfd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    pid_ = spawn(path, args, opt, nullfd, out[1], errfd);
    close(nullfd);
    close(out[1]);
    close(errfd);
    out_fd_ = out[0];
}

Background::Background(Background &&o) noexcept { *this = std::move(o); }

// Swapping hands the old process of this object to o, whose destructor then ends it. A moved-from
// new object is left with pid -1 and nothing to clean up.
Background &Background::operator=(Background &&o) noexcept
{
    std::swap(pid_, o.pid_);
    std::swap(out_fd_, o.out_fd_);
    std::swap(pending_, o.pending_);
    std::swap(err_path_, o.err_path_);
    std::swap(status_, o.status_);
    std::swap(signal_, o.signal_);
    std::swap(reaped_, o.reaped_);
    return *this;
}

Background::~Background()
{
    // Once reaped, the pid may belong to another process, so it must not be signalled.
    if (pid_ > 0 && !reaped_) {
        kill(pid_, SIGKILL);
        int ws;
        waitpid(pid_, &ws, 0);
    }
    if (out_fd_ >= 0)
        close(out_fd_);
    if (!err_path_.empty())
        unlink(err_path_.c_str());
}

// One read may bring several lines. After "a\nb\nc" this call returns "a", the next returns "b"
// without reading, and "c" waits in pending_ for its newline. Buffered lines are returned even
// when the time-out is zero.
std::optional<std::string> Background::read_line(std::chrono::milliseconds timeout)
{
    auto deadline = Clock::now() + timeout;
    for (;;) {
        auto nl = pending_.find('\n');
        if (nl != std::string::npos) {
            std::string line = pending_.substr(0, nl);
            pending_.erase(0, nl + 1);
            return line;
        }
        if (out_fd_ < 0)
            return std::nullopt;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return std::nullopt;
        pollfd p{out_fd_, POLLIN, 0};
        // Time-outs and interrupted polls both go round again, where the deadline decides.
        if (poll(&p, 1, static_cast<int>(left)) <= 0)
            continue;
        char buf[4096];
        ssize_t got = read(out_fd_, buf, sizeof buf);
        if (got <= 0) {
            close(out_fd_);
            out_fd_ = -1;
            continue;
        }
        pending_.append(buf, static_cast<std::size_t>(got));
    }
}

// The status is kept, so repeated calls return the same value. A result of -1 may mean a time-out
// or death by signal; term_signal() is nonzero only in the second case.
int Background::wait(std::chrono::milliseconds timeout)
{
    if (reaped_)
        return status_;
    auto deadline = Clock::now() + timeout;
    int ws = 0;
    for (;;) {
        pid_t r = waitpid(pid_, &ws, WNOHANG);
        if (r == pid_) {
            reaped_ = true;
            status_ = decode(ws, &signal_);
            return status_;
        }
        if (Clock::now() > deadline)
            return -1;
        usleep(5000);
    }
}

int Background::stop()
{
    if (pid_ <= 0 || reaped_)
        return status_;
    kill(pid_, SIGTERM);
    int st = wait(std::chrono::milliseconds(5000));
    // Tests reaped_ and not st, because st is -1 also when SIGTERM has ended the process.
    if (!reaped_) {
        kill(pid_, SIGKILL);
        st = wait(std::chrono::milliseconds(5000));
    }
    return st;
}

std::string Background::err() const { return err_path_.empty() ? std::string{} : read_file(err_path_); }

// mkdtemp replaces the X's in place and creates the folder open to its owner only.
TempDir::TempDir()
{
    char tmpl[] = "/tmp/zt-XXXXXX";
    if (mkdtemp(tmpl) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir()
{
    // With an error code remove_all does not throw on file system errors, such as a folder that
    // cannot be removed.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

// A file that cannot be opened reads as "", just like an empty one.
std::string read_file(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

void write_file(const std::string &path, const std::string &content)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << content;
}

// Directory order is unspecified, hence the sort. A missing folder gives an empty list.
std::vector<std::string> list_dir(const std::string &path)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto &e : std::filesystem::directory_iterator(path, ec))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A final newline adds no empty line, but empty lines inside count: "a\n\nb\n" gives "a", "" and
// "b". Text after the last newline is a line too.
std::vector<std::string> split_lines(const std::string &text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        auto nl = text.find('\n', start);
        if (nl == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return lines;
}

} // namespace zt
