// process.h - running the programs and tools of the project from tests.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace zt {

// Folder of the built programs (build/bin).
std::string bin_dir();
std::string bin(const std::string &name);

// Private network namespace with its own loopback for this test process?
bool private_net();

struct Result {
    int status = -1;          // exit status as the parent sees it (0-255), -1 if killed
    int signal = 0;           // terminating signal, 0 if none
    bool timed_out = false;
    std::string out, err;
};

struct Options {
    std::string stdin_text;                          // written, then stdin is closed
    std::map<std::string, std::string> env;          // added to / replacing the environment
    std::vector<std::string> unset_env;              // removed from the environment
    std::string cwd;                                 // empty: inherited
    std::chrono::milliseconds timeout{60000};        // then SIGKILL
};

// Runs a program to its end and collects its output.
Result run(const std::string &path, const std::vector<std::string> &args, const Options &opt = {});

// A program running in the background (a simulator, a sink). Its standard
// output is read line by line on request; stderr goes to a file.
class Background {
public:
    Background() = default;
    Background(const std::string &path, const std::vector<std::string> &args, const Options &opt = {});
    Background(const Background &) = delete;
    Background &operator=(const Background &) = delete;
    Background(Background &&o) noexcept;
    Background &operator=(Background &&o) noexcept;
    ~Background();

    pid_t pid() const { return pid_; }
    // Next line of standard output (without newline), or nullopt on end/time-out.
    std::optional<std::string> read_line(std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));
    // Waits for the process to end; returns the exit status or -1 (killed / time-out).
    int wait(std::chrono::milliseconds timeout = std::chrono::milliseconds(30000));
    // SIGTERM, then waits.
    int stop();
    // The signal that ended the process (once waited for), 0 if none.
    int term_signal() const { return signal_; }
    // Everything the process wrote to stderr so far.
    std::string err() const;

private:
    pid_t pid_ = -1;
    int out_fd_ = -1;
    std::string pending_;
    std::string err_path_;
    int status_ = -1;
    int signal_ = 0;
    bool reaped_ = false;
};

// A fresh temporary directory, removed with its contents at destruction.
class TempDir {
public:
    TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    ~TempDir();
    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }
    // path with a trailing separator, for the archive and log prefixes
    std::string prefix() const { return path_ + "/"; }
private:
    std::string path_;
};

std::string read_file(const std::string &path);
void write_file(const std::string &path, const std::string &content);
std::vector<std::string> list_dir(const std::string &path); // sorted names
std::vector<std::string> split_lines(const std::string &text);

} // namespace zt
