// pg_server.cpp - a private PostgreSQL server in a scratch folder.
#include "pg_server.h"

#include <cerrno>
#include <cstring>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zt {

namespace {

// The folder names are compared as text, so with 14 and 16 installed the tools of 16 are taken. A
// folder counts only if both initdb and pg_ctl can be executed. Where /usr/lib/postgresql is
// missing, ec takes the error, the loop has nothing to visit and the result is "".
std::string find_bindir()
{
    std::error_code ec;
    std::string best;
    for (const auto &e : std::filesystem::directory_iterator("/usr/lib/postgresql", ec)) {
        const std::string dir = e.path().string() + "/bin";
        if (::access((dir + "/initdb").c_str(), X_OK) == 0 && ::access((dir + "/pg_ctl").c_str(), X_OK) == 0 &&
            dir > best)
            best = dir;
    }
    return best;
}

// Looks in fixed system folders rather than PATH, so the result does not depend on the caller's
// environment; "" means not found.
std::string find_program(const char *name)
{
    for (const char *dir : {"/usr/sbin", "/usr/bin", "/sbin", "/bin"}) {
        const std::string p = std::string(dir) + "/" + name;
        if (::access(p.c_str(), X_OK) == 0)
            return p;
    }
    return {};
}

// A loopback port no one listens on now.
int free_port()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    sockaddr_in a{};
    // sin_port stays 0, which makes the kernel choose an unused port; getsockname then reads back
    // which one. Any failure leaves the result at 0.
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

} // namespace

// Runs a server tool as the user who owns the data folder. The working directory is the scratch
// folder, which that user can enter, and the 120 s limit leaves room for the 60 s that pg_ctl
// itself may wait.
Result PgServer::as_owner(const std::string &tool, const std::vector<std::string> &args) const
{
    Options opt;
    opt.cwd = dir_->path();
    opt.timeout = std::chrono::milliseconds(120000);
    opt.env = {{"PGPASSWORD", password_}, {"LC_ALL", "C"}, {"HOME", dir_->path()}};
    if (!as_nobody_)
        return run(tool, args, opt);
    // The "--" ends runuser's own options, so that "-D" and the like reach the tool.
    std::vector<std::string> a{"-u", "nobody", "--", tool};
    a.insert(a.end(), args.begin(), args.end());
    return run(find_program("runuser"), a, opt);
}

// Every early return destroys s, so the destructor cleans up whatever was set up by then; the
// fields are therefore filled in as soon as they are known.
std::unique_ptr<PgServer> PgServer::start(std::string &why)
{
    std::unique_ptr<PgServer> s(new PgServer());
    s->bindir_ = find_bindir();
    if (s->bindir_.empty()) {
        why = "no PostgreSQL server here (/usr/lib/postgresql/*/bin/initdb; scripts/deps.sh test installs it)";
        return nullptr;
    }
    s->dir_ = std::make_unique<TempDir>();
    const std::string &dir = s->dir_->path();
    if (::geteuid() == 0) {
        // initdb will not run as root: the server is nobody's.
        const passwd *pw = ::getpwnam("nobody");
        if (pw == nullptr || find_program("runuser").empty()) {
            why = "running as root, and no user 'nobody' or no runuser to run initdb as an ordinary user";
            return nullptr;
        }
        // The folder must change hands before initdb runs, because initdb creates the data folder
        // inside it as nobody.
        if (::chown(dir.c_str(), pw->pw_uid, pw->pw_gid) != 0) {
            why = "cannot hand the scratch folder to nobody: " + std::string(std::strerror(errno));
            return nullptr;
        }
        s->as_nobody_ = true;
    }
    {
        std::ofstream pw(s->dir_->file("pwfile"));
        pw << s->password_ << "\n";
    }
    Result r = s->as_owner(s->bin("initdb"), {"-D", s->dir_->file("data"), "-U", "zakn", "--auth=scram-sha-256",
                                              "--pwfile=" + s->dir_->file("pwfile"), "-E", "UTF8", "--locale=C",
                                              "--no-sync"});
    if (r.status != 0) {
        why = "initdb failed: " + r.err;
        return nullptr;
    }
    s->port_ = free_port();
    // With -w pg_ctl returns once the server accepts connections, or fails after 60 s. The socket
    // goes into the scratch folder (-k), where new_database() looks for it. fsync is off because
    // the data need not survive a crash.
    r = s->as_owner(s->bin("pg_ctl"),
                    {"-D", s->dir_->file("data"), "-l", s->dir_->file("server.log"), "-w", "-t", "60", "-o",
                     "-p " + std::to_string(s->port_) + " -k " + dir +
                         " -c listen_addresses=127.0.0.1 -c dynamic_shared_memory_type=mmap -c fsync=off",
                     "start"});
    // The server's pid, from its pid file, whatever pg_ctl said.
    std::ifstream pidfile(s->dir_->file("data/postmaster.pid"));
    // Read before the status check: if pg_ctl gave up on a server that is still starting, the
    // destructor can stop it all the same.
    long pid = -1;
    if (pidfile >> pid)
        s->pid_ = static_cast<pid_t>(pid);
    if (r.status != 0) {
        why = "pg_ctl start failed: " + r.err + r.out + read_file(s->dir_->file("server.log"));
        return nullptr;
    }
    if (s->pid_ <= 0) {
        why = "the server left no pid file";
        return nullptr;
    }
    s->start_watchdog();
    return s;
}

// A shell that reads its standard input to the end (this process's end,
// however it comes), then stops the server by its pid and removes the folder.
void PgServer::start_watchdog()
{
    int fds[2];
    // Close-on-exec matters here: if the shell kept a copy of the write end, its cat would never
    // see the end of input. Without a pipe the server simply runs with no watchdog.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return;
    // The wait is bounded: 300 rounds of 0.1 s give the server about 30 s before SIGKILL.
    const std::string script = "cat >/dev/null; kill -INT " + std::to_string(pid_) +
                               " 2>/dev/null; i=0; while kill -0 " + std::to_string(pid_) +
                               " 2>/dev/null && [ $i -lt 300 ]; do sleep 0.1; i=$((i+1)); done; kill -KILL " +
                               std::to_string(pid_) + " 2>/dev/null; rm -rf '" + dir_->path() + "'";
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(fds[0], 0);
        // Its own process group: a signal to the test's group leaves it be.
        ::setpgid(0, 0);
        ::execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char *>(nullptr));
        ::_exit(127);
    }
    ::close(fds[0]);
    if (child < 0) {
        ::close(fds[1]);
        return;
    }
    watchdog_ = child;
    watch_fd_ = fds[1];
}

// The server has to be gone before the folder is: dir_ is destroyed only after this body has run.
PgServer::~PgServer()
{
    if (pid_ > 0) {
        // Fast shutdown: the server ends its connections and exits.
        ::kill(pid_, SIGINT);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // The server was started through pg_ctl and is no child of this process, so waitpid cannot
        // be used; signal 0 only asks whether the pid still exists.
        while (::kill(pid_, 0) == 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (::kill(pid_, 0) == 0)
            ::kill(pid_, SIGKILL);
    }
    if (watch_fd_ >= 0) {
        // The server is gone: the watchdog ends at once.
        ::close(watch_fd_);
        int status = 0;
        ::waitpid(watchdog_, &status, 0);
    }
}

// The counter keeps names apart within the process: for pid 4120 they are catalog_4120_1, then
// catalog_4120_2. A failed attempt uses up its number too.
std::string PgServer::new_database(std::string &why)
{
    const std::string name = "catalog_" + std::to_string(::getpid()) + "_" + std::to_string(++databases_);
    Options opt;
    opt.env = {{"PGPASSWORD", password_}};
    // A host that starts with "/" is a socket folder to the client tools. createdb logs in with
    // the password, so it need not run as the server's owner.
    const Result r = run(bin("createdb"), {"-h", dir_->path(), "-p", std::to_string(port_), "-U", "zakn", name}, opt);
    if (r.status != 0) {
        why = "createdb failed: " + r.err;
        return {};
    }
    return url_with_password(name, password_);
}

// The password goes in unescaped, so characters with a meaning in URLs, such as "@" or "/", must
// already be percent-encoded.
std::string PgServer::url_with_password(const std::string &db, const std::string &password) const
{
    return "postgresql://zakn:" + password + "@127.0.0.1:" + std::to_string(port_) + "/" + db;
}

// The first call decides for the whole process: after a failure later calls get nullptr and the
// same reason, with no second attempt. The server is stopped when static objects are destroyed at
// exit.
PgServer *shared_pg_server(std::string &why)
{
    static std::string reason;
    static std::unique_ptr<PgServer> server = PgServer::start(reason);
    why = reason;
    return server.get();
}

} // namespace zt
