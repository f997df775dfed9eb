// A shared PostgreSQL catalogue with a stalled client in it: a session that
// opened a transaction, took a lock and sits idle. Another program reading
// the catalogue ends within the bounds its URL sets (here small ones), with
// a clear error and status 2, or with success once the server has ended the
// stalled session; a server that accepts and never answers is given up on.
// Skipped with the reason where no PostgreSQL server can run.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/wait.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <string>

#include "catalog.h"
#include "engine.h"
#include "pg_server.h"
#include "process.h"

namespace {

zt::Result passcatalog(const std::string &url)
{
    zt::Options o;
    o.timeout = std::chrono::milliseconds(120000);
    return zt::run(zt::bin("passcatalog"), {url, "--days"}, o);
}

// passcheck recording a pass (an empty one) in the catalogue.
zt::Result record(const std::string &url)
{
    zt::TempDir pass;
    zt::Options o;
    o.timeout = std::chrono::milliseconds(120000);
    return zt::run(zt::bin("passcheck"), {"--catalog", url, pass.path()}, o);
}

// A session holding every table of the catalogue's passes, idle inside its
// transaction. `bounds`: its own URL parameters.
std::unique_ptr<zakcat::detail::Engine> stalled_client(const std::string &url, const std::string &bounds = {})
{
    auto e = zakcat::detail::open_postgresql(url + bounds, "stalled");
    e->begin();
    e->script("LOCK TABLE passes IN ACCESS EXCLUSIVE MODE");
    return e;
}

class CatalogPgBounds : public testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        zt::PgServer *server = zt::shared_pg_server(why);
        if (server == nullptr)
            GTEST_SKIP() << why;
        url_ = server->new_database(why);
        ASSERT_FALSE(url_.empty()) << why;
        (void)zakcat::Catalog::open(url_);  // the schema in place
    }
    std::string url_;
};

// Waiting for the stalled client's lock ends at lock_timeout, or at
// statement_timeout when waits for locks are not bounded by themselves:
// for a reader (passcatalog) and a writer (passcheck recording a pass).
TEST_F(CatalogPgBounds, AWaitForAStalledClientsLockEndsAtTheURLsBound)
{
    struct Case {
        const char *bounds;
        const char *words;
        zt::Result (*program)(const std::string &url);
    };
    for (const Case c : {Case{"?lock_timeout=1s", "lock timeout", passcatalog},
                         Case{"?lock_timeout=0&statement_timeout=1500", "statement timeout", passcatalog},
                         Case{"?lock_timeout=1s", "lock timeout", record}}) {
        SCOPED_TRACE(c.bounds);
        auto stalled = stalled_client(url_);
        const zt::Result r = c.program(url_ + c.bounds);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find(c.words), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("s3cret"), std::string::npos) << r.err;
        stalled->rollback();
    }
}

// A client that stalls inside its transaction (a process of its own, which
// never speaks again) is ended by the server after
// idle_in_transaction_session_timeout, its lock released: the program
// waiting for it (with the default lock bound) then reads the catalogue.
TEST_F(CatalogPgBounds, AClientIdleInItsTransactionIsEndedAndItsLockReleased)
{
    std::array<int, 2> ready{};
    ASSERT_EQ(::pipe(ready.data()), 0);
    const pid_t client = ::fork();
    ASSERT_GE(client, 0);
    if (client == 0) {
        ::close(ready[0]);
        try {
            auto stalled = stalled_client(url_, "?idle_in_transaction_session_timeout=1s");
            const char locked = 1;
            if (::write(ready[1], &locked, 1) == 1)
                ::pause();  // until killed: no word to the server, no clean-up
        } catch (...) {
        }
        ::_exit(1);
    }
    ::close(ready[1]);
    char locked = 0;
    const bool holding = ::read(ready[0], &locked, 1) == 1;
    ::close(ready[0]);
    const zt::Result r = holding ? passcatalog(url_) : zt::Result{};
    ::kill(client, SIGKILL);
    ::waitpid(client, nullptr, 0);
    ASSERT_TRUE(holding) << "the stalled client could not take its lock";
    EXPECT_EQ(r.status, 0) << r.err;
}

// A server that takes the connection and never answers: given up on at
// connect_timeout.
TEST(CatalogPgConnect, AServerThatNeverAnswersIsGivenUpOnAtConnectTimeout)
{
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(s, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(s, 8), 0);
    ASSERT_EQ(::getsockname(s, reinterpret_cast<sockaddr *>(&a), &len), 0);
    const std::string url =
        "postgresql://zakn:pw@127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/nowhere?connect_timeout=2";
    const zt::Result r = passcatalog(url);
    ::close(s);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("timeout expired"), std::string::npos) << r.err;
}

} // namespace
