// engine_sqlite.cpp - the catalogue in a SQLite database file (SQLite's C
// API, each handle owned by a unique_ptr).
#include <array>
#include <cstdio>
#include <unordered_map>

#include <sqlite3.h>
#include <sys/stat.h>

#include "catalog.h"
#include "engine.h"

namespace zakcat::detail {

namespace {

struct CloseDb {
    void operator()(sqlite3 *db) const { sqlite3_close_v2(db); }
};
struct Finalize {
    void operator()(sqlite3_stmt *s) const { sqlite3_finalize(s); }
};
using Db = std::unique_ptr<sqlite3, CloseDb>;
using Stmt = std::unique_ptr<sqlite3_stmt, Finalize>;

class StmtCells final : public Cells {
public:
    StmtCells(sqlite3_stmt *s, const std::string &path) : s_(s), path_(path) {}
    bool null(int c) const override { return sqlite3_column_type(s_, c) == SQLITE_NULL; }
    std::int64_t i64(int c) const override
    {
        // SQLite would read text or NULL as 0: anything but an integer is a fault.
        if (sqlite3_column_type(s_, c) != SQLITE_INTEGER)
            throw Error("catalogue " + path_ + ": column " + sqlite3_column_name(s_, c) + " holds '" + text(c) +
                        "', not a whole number");
        return sqlite3_column_int64(s_, c);
    }
    std::string text(int c) const override
    {
        const auto *t = sqlite3_column_text(s_, c);
        return t == nullptr ? std::string()
                            : std::string(reinterpret_cast<const char *>(t),
                                          static_cast<std::size_t>(sqlite3_column_bytes(s_, c)));
    }

private:
    sqlite3_stmt *s_;
    const std::string &path_;
};

// path as a URI file name (SQLITE_OPEN_URI), every byte but the plain ones
// escaped, with the given query.
std::string file_uri(const std::string &path, const char *query)
{
    std::string uri = "file:";
    for (const char c : path) {
        const auto u = static_cast<unsigned char>(c);
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || c == '/' || c == '.' ||
            c == '-' || c == '_' || c == '~') {
            uri += c;
        } else {
            std::array<char, 4> hex{};
            std::snprintf(hex.data(), hex.size(), "%%%02X", static_cast<unsigned>(u));
            uri += hex.data();
        }
    }
    return uri + query;
}

class Sqlite final : public Engine {
public:
    Sqlite(const std::string &path, bool read_only) : path_(path)
    {
        if (!read_only) {
            connect(path.c_str(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
            // Several readers and one writer at a time (the write-ahead log,
            // kept in the file once set); a writer waits for another.
            script("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;");
        } else {
            connect(path.c_str(), SQLITE_OPEN_READONLY);
            // A reader of a catalogue in the write-ahead log's mode needs its
            // shared-memory file; where none is there and none can be made
            // (a read-only folder), no writer can be at work on the file
            // either, and it is read as it stands (immutable) unless a log
            // of a writer that stopped holds changes not yet in the file.
            const int rc = sqlite3_exec(db_.get(), "SELECT COUNT(*) FROM sqlite_master", nullptr, nullptr, nullptr);
            if ((rc & 0xff) == SQLITE_READONLY || (rc & 0xff) == SQLITE_CANTOPEN) {
                struct stat wal {};
                if (::stat((path + "-wal").c_str(), &wal) == 0 && wal.st_size > 0)
                    fail(std::string(sqlite3_errmsg(db_.get())) +
                         " (its write-ahead log holds changes; a writer must open it first)");
                connect(file_uri(path, "?immutable=1").c_str(), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
            }
            script("PRAGMA query_only=1;");
        }
        // A page cache of 64 MB and reads through a memory map: the coverage
        // of ten years is 400,000 rows.
        script("PRAGMA cache_size=-65536; PRAGMA mmap_size=1073741824;");
    }

    const char *name() const override { return "sqlite"; }
    const char *id_column() const override { return "INTEGER PRIMARY KEY"; }
    const char *clustered() const override { return " WITHOUT ROWID"; }

    void script(const std::string &sql) override
    {
        char *msg = nullptr;
        if (sqlite3_exec(db_.get(), sql.c_str(), nullptr, nullptr, &msg) != SQLITE_OK) {
            const std::string text = msg != nullptr ? msg : sqlite3_errmsg(db_.get());
            sqlite3_free(msg);
            fail(text);
        }
    }

    std::vector<Row> query(const std::string &sql, std::span<const Value> params) override
    {
        std::vector<Row> rows;
        each(sql, params, [&](const Cells &c) {
            Row row(static_cast<std::size_t>(sqlite3_column_count(current_)));
            for (std::size_t i = 0; i < row.size(); ++i)
                if (!c.null(static_cast<int>(i)))
                    row[i] = c.text(static_cast<int>(i));
            rows.push_back(std::move(row));
        });
        return rows;
    }

    void each(const std::string &sql, std::span<const Value> params, const RowFn &f) override
    {
        sqlite3_stmt *s = prepared(sql);
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
        if (static_cast<std::size_t>(sqlite3_bind_parameter_count(s)) != params.size())
            fail("statement takes " + std::to_string(sqlite3_bind_parameter_count(s)) + " parameters, given " +
                 std::to_string(params.size()));
        for (std::size_t i = 0; i < params.size(); ++i) {
            // $N wherever it stands in the text (SQLite numbers named
            // parameters by their first appearance).
            std::array<char, 24> name{};
            std::snprintf(name.data(), name.size(), "$%zu", i + 1);
            const int at = sqlite3_bind_parameter_index(s, name.data());
            if (at == 0)
                fail(std::string("statement has no parameter ") + name.data());
            int rc = SQLITE_OK;
            if (const auto *n = std::get_if<std::int64_t>(&params[i]))
                rc = sqlite3_bind_int64(s, at, *n);
            else if (const auto *t = std::get_if<std::string>(&params[i]))
                rc = sqlite3_bind_text(s, at, t->data(), static_cast<int>(t->size()), SQLITE_TRANSIENT);
            else
                rc = sqlite3_bind_null(s, at);
            if (rc != SQLITE_OK)
                fail(sqlite3_errmsg(db_.get()));
        }
        // Reset however this ends, so that the statement holds no lock.
        struct Reset {
            sqlite3_stmt *s;
            ~Reset() { sqlite3_reset(s); }
        } reset{s};
        current_ = s;
        const StmtCells cells{s, path_};
        for (;;) {
            const int rc = sqlite3_step(s);
            if (rc == SQLITE_DONE)
                break;
            if (rc != SQLITE_ROW)
                fail(sqlite3_errmsg(db_.get()));
            f(cells);
        }
    }

    std::vector<std::string> tables() override
    {
        std::vector<std::string> names;
        each("SELECT name FROM sqlite_master WHERE type = 'table'", {},
             [&](const Cells &c) { names.push_back(c.text(0)); });
        return names;
    }

    // BEGIN IMMEDIATE has taken the database's write lock already.
    void lock_schema() override {}
    void lock_key(std::int64_t) override {}
    void begin() override { script("BEGIN IMMEDIATE"); }
    void commit() override { script("COMMIT"); }
    void rollback() override
    {
        if (sqlite3_get_autocommit(db_.get()) == 0)
            sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
    }

private:
    [[noreturn]] void fail(const std::string &what) const { throw Error("catalogue " + path_ + ": " + what); }

    void connect(const char *name, int flags)
    {
        stmts_.clear();
        db_.reset();
        sqlite3 *raw = nullptr;
        const int rc = sqlite3_open_v2(name, &raw, flags | SQLITE_OPEN_NOFOLLOW, nullptr);
        db_.reset(raw);
        if (rc != SQLITE_OK)
            fail(raw != nullptr ? sqlite3_errmsg(raw) : sqlite3_errstr(rc));
        sqlite3_extended_result_codes(raw, 1);
        sqlite3_busy_timeout(raw, 10000);
    }

    sqlite3_stmt *prepared(const std::string &sql)
    {
        auto it = stmts_.find(sql);
        if (it != stmts_.end())
            return it->second.get();
        sqlite3_stmt *raw = nullptr;
        if (sqlite3_prepare_v3(db_.get(), sql.c_str(), static_cast<int>(sql.size() + 1), SQLITE_PREPARE_PERSISTENT,
                               &raw, nullptr) != SQLITE_OK)
            fail(sqlite3_errmsg(db_.get()));
        Stmt s(raw);
        return stmts_.emplace(sql, std::move(s)).first->second.get();
    }

    std::string path_;
    // The statements go before the database.
    Db db_;
    std::unordered_map<std::string, Stmt> stmts_;
    sqlite3_stmt *current_ = nullptr;
};

} // namespace

std::unique_ptr<Engine> open_sqlite(const std::string &path, bool read_only)
{
    return std::make_unique<Sqlite>(path, read_only);
}

} // namespace zakcat::detail
