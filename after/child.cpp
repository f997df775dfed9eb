/*
 * Starts one program at a time, feeds its output to a log, a pipe or /dev/null, and waits for it
 * to end. run_child picks the descriptors, Actions lays them over the child's 0, 1 and 2, read_all
 * empties the pipe, and wait_status turns the way the child ended into one number. A failure
 * before the start leaves the status at -1 and the reason in error.
 */
#include "child.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char **environ;

namespace after {

std::string own_folder()
{
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(".") : self.parent_path().string();
}

namespace {

// The file actions: stdin from /dev/null, stdout to the pipe or the log,
// stderr to the log.
class Actions {
public:
    Actions() { ok_ = ::posix_spawn_file_actions_init(&a_) == 0; }
    Actions(const Actions &) = delete;
    Actions &operator=(const Actions &) = delete;
    ~Actions()
    {
        if (ok_)
            ::posix_spawn_file_actions_destroy(&a_);
    }
    // The duplicates made by dup2 do not inherit close-on-exec, so 1 and 2 stay open in the child
    // while the pipe ends opened with that flag close there.
    bool set(int out_fd, int err_fd)
    {
        return ok_ && ::posix_spawn_file_actions_addopen(&a_, 0, "/dev/null", O_RDONLY, 0) == 0 &&
               ::posix_spawn_file_actions_adddup2(&a_, out_fd, 1) == 0 &&
               ::posix_spawn_file_actions_adddup2(&a_, err_fd, 2) == 0;
    }
    const posix_spawn_file_actions_t *get() const { return &a_; }

private:
    posix_spawn_file_actions_t a_{};
    bool ok_ = false;
};

// A child that exits with 3 gives 3, one killed by signal 9 gives 137; -1 also stands for a wait
// that failed.
int wait_status(pid_t pid)
{
    int st = 0;
    while (::waitpid(pid, &st, 0) < 0)
        if (errno != EINTR)
            return -1;
    if (WIFEXITED(st))
        return WEXITSTATUS(st);
    return WIFSIGNALED(st) ? 128 + WTERMSIG(st) : -1;
}

// A read error ends the loop just as end of file does, and what came before it is kept.
void read_all(const Fd &fd, std::string &out)
{
    std::array<char, 65536> buf{};
    for (;;) {
        const ssize_t n = ::read(fd.get(), buf.data(), buf.size());
        if (n > 0)
            out.append(buf.data(), static_cast<std::size_t>(n));
        else if (n == 0 || errno != EINTR)
            return;
    }
}

} // namespace

ChildResult run_child(const std::string &path, const std::vector<std::string> &args, const Fd &log, Output output)
{
    ChildResult res;
    const Fd null_fd(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    const int log_fd = log.open() ? log.get() : null_fd.get();
    const bool keep_output = output == Output::keep;
    std::array<int, 2> p{-1, -1};
    if (keep_output && ::pipe2(p.data(), O_CLOEXEC) != 0) {
        res.error = std::strerror(errno);
        return res;
    }
    Fd read_end(p[0]), write_end(p[1]);
    Actions actions;
    const int out_fd = keep_output ? write_end.get() : output == Output::log ? log_fd : null_fd.get();
    if (!actions.set(out_fd, log_fd)) {
        res.error = "cannot prepare the child's descriptors";
        return res;
    }
    // argv points into copy, which therefore must not change or go away before the spawn; args
    // itself is const and cannot supply char pointers.
    std::vector<char *> argv;
    std::vector<std::string> copy = args;
    for (std::string &a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, path.c_str(), actions.get(), nullptr, argv.data(), environ);
    // posix_spawn returns the error number itself, so rc is read here and not errno.
    if (rc != 0) {
        res.error = path + ": " + std::strerror(rc);
        return res;
    }
    // While the parent holds a write end the pipe never reaches end of file, and read_all would
    // wait for ever.
    write_end.reset();
    // The pipe is emptied before the wait: a child that fills it would block in write while the
    // parent waited for its exit.
    if (keep_output)
        read_all(read_end, res.out);
    res.status = wait_status(pid);
    return res;
}

} // namespace after
