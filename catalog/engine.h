// engine.h - what the catalogue needs of a database engine: statements with
// bound parameters (each written once, with $1, $2 ... in order, which both
// SQLite and PostgreSQL read), transactions, and the schema's own text.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "catalog.h"

namespace zakcat::detail {

using Value = std::variant<std::monostate, std::int64_t, std::string>;
using Row = std::vector<std::optional<std::string>>;

// The columns of one row, read in place (no copy for the many rows of a
// coverage query).
class Cells {
public:
    virtual bool null(int column) const = 0;
    // The column's whole number; an Error where it holds anything else.
    virtual std::int64_t i64(int column) const = 0;
    virtual std::string text(int column) const = 0;

protected:
    ~Cells() = default;
};
using RowFn = std::function<void(const Cells &)>;

class Engine {
public:
    virtual ~Engine() = default;
    virtual const char *name() const = 0;
    // The column definition of an id that the database numbers itself.
    virtual const char *id_column() const = 0;
    // What follows a table kept in the order of its primary key.
    virtual const char *clustered() const = 0;
    // Statements of the schema, our own text only (no parameters).
    virtual void script(const std::string &sql) = 0;
    // One statement; its rows as text (nothing for NULL). Statements are
    // prepared once and kept.
    virtual std::vector<Row> query(const std::string &sql, std::span<const Value> params) = 0;
    // The same, each row handed to `f` as it is read.
    virtual void each(const std::string &sql, std::span<const Value> params, const RowFn &f) = 0;
    // The names of the catalogue's tables (of the connection's schema).
    virtual std::vector<std::string> tables() = 0;
    // In a transaction: wait until no other program is changing the schema.
    virtual void lock_schema() = 0;
    // In a transaction: wait until no other program is recording the pass
    // of this key, and keep it to the transaction's end.
    virtual void lock_key(std::int64_t key) = 0;
    virtual void begin() = 0;
    virtual void commit() = 0;
    virtual void rollback() = 0;
};

// A transaction the database gave up on for another's sake (a deadlock,
// a serialization failure, a key taken meanwhile): worth trying again.
class Conflict : public Error {
public:
    using Error::Error;
};

// read_only: opened read-only, nothing created (see Access::read).
std::unique_ptr<Engine> open_sqlite(const std::string &path, bool read_only);
// url: the full URL (with its password); shown: the same, redacted, for
// messages.
std::unique_ptr<Engine> open_postgresql(const std::string &url, const std::string &shown);

} // namespace zakcat::detail
