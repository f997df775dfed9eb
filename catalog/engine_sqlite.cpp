// engine_sqlite.cpp - the catalogue in a SQLite database file (SQLite's C
// API, each handle owned by a unique_ptr).
#include <array>
#include <cstdio>
#include <unordered_map>

#include <sqlite3.h>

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
    explicit StmtCells(sqlite3_stmt *s) : s_(s) {}
    bool null(int c) const override { return sqlite3_column_type(s_, c) == SQLITE_NULL; }
    std::int64_t i64(int c) const override { return sqlite3_column_int64(s_, c); }
    std::string text(int c) const override
    {
        const auto *t = sqlite3_column_text(s_, c);
        return t == nullptr ? std::string()
                            : std::string(reinterpret_cast<const char *>(t),
                                          static_cast<std::size_t>(sqlite3_column_bytes(s_, c)));
    }

private:
    sqlite3_stmt *s_;
};

class Sqlite final : public Engine {
public:
    explicit Sqlite(const std::string &path) : path_(path)
    {
        sqlite3 *raw = nullptr;
        const int rc = sqlite3_open_v2(path.c_str(), &raw,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW, nullptr);
        db_.reset(raw);
        if (rc != SQLITE_OK)
            throw Error("catalogue " + path + ": " + (raw != nullptr ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)));
        sqlite3_extended_result_codes(raw, 1);
        // Several readers and one writer at a time; a writer waits for another.
        sqlite3_busy_timeout(raw, 10000);
        // A page cache of 64 MB and reads through a memory map: the coverage
        // of ten years is 400,000 rows.
        script("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;"
               " PRAGMA cache_size=-65536; PRAGMA mmap_size=1073741824;");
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
        const StmtCells cells{s};
        for (;;) {
            const int rc = sqlite3_step(s);
            if (rc == SQLITE_DONE)
                break;
            if (rc != SQLITE_ROW)
                fail(sqlite3_errmsg(db_.get()));
            f(cells);
        }
    }

    // BEGIN IMMEDIATE has taken the database's write lock already.
    void lock_schema() override {}
    void begin() override { script("BEGIN IMMEDIATE"); }
    void commit() override { script("COMMIT"); }
    void rollback() override
    {
        if (sqlite3_get_autocommit(db_.get()) == 0)
            sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
    }

private:
    [[noreturn]] void fail(const std::string &what) const { throw Error("catalogue " + path_ + ": " + what); }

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

std::unique_ptr<Engine> open_sqlite(const std::string &path)
{
    return std::make_unique<Sqlite>(path);
}

} // namespace zakcat::detail
