// pg_server.h - a private PostgreSQL server for the catalogue's tests: its
// data, its log and its socket in a scratch folder of its own, listening on
// a free loopback port with password authentication, stopped by its pid at
// the end. initdb refuses to run as root: as root the server runs as the
// user "nobody" (runuser). Where that is impossible, or the server package
// is missing, start() says why and the tests skip.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <sys/types.h>

#include "process.h"

namespace zt {

class PgServer {
public:
    // Starts a server, or returns nothing with the reason in `why`.
    static std::unique_ptr<PgServer> start(std::string &why);
    PgServer(const PgServer &) = delete;
    PgServer &operator=(const PgServer &) = delete;
    ~PgServer();   // stops the server by its pid and removes the folder

    // A fresh database on the server: its postgresql:// URL (with the
    // password), or "" with the reason in `why`.
    std::string new_database(std::string &why);
    // The same URL with another password.
    std::string url_with_password(const std::string &db, const std::string &password) const;
    const std::string &password() const { return password_; }
    int port() const { return port_; }

private:
    PgServer() = default;
    std::string bin(const char *tool) const { return bindir_ + "/" + tool; }
    Result as_owner(const std::string &tool, const std::vector<std::string> &args) const;
    void start_watchdog();

    std::unique_ptr<TempDir> dir_;
    std::string bindir_;
    std::string password_ = "Zk7-pass-s3cret";
    int port_ = 0;
    pid_t pid_ = -1;
    pid_t watchdog_ = -1;   // stops the server if this process dies first
    int watch_fd_ = -1;     // its standard input: closed when this process ends
    bool as_nobody_ = false;
    int databases_ = 0;
};

// The process-wide server of a test program, started at the first call;
// nullptr (with the reason) where none can run.
PgServer *shared_pg_server(std::string &why);

} // namespace zt
