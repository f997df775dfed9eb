// engine_pg.cpp - the catalogue in a PostgreSQL database (libpqxx), for
// stations that share one catalogue. Statements are prepared once per
// connection; parameters go as text, NULL as NULL.
//
// Every session is bounded, so that one stalled client (a program stopped
// inside a transaction, a connection cut without a word) cannot hold the
// shared catalogue for every other station: the connection's set-up, a wait
// for a lock, a statement, a transaction left idle, and a server gone
// silent each end in time. Each bound is a default that a station changes
// in its URL (postgresql://...?lock_timeout=10s): a value the URL gives
// wins.
#include <algorithm>
#include <array>
#include <charconv>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

#include <pqxx/pqxx>

#include "catalog.h"
#include "engine.h"

namespace zakcat::detail {

namespace {

class RowCells final : public Cells {
public:
    RowCells(const Row &r, const std::string &shown) : r_(r), shown_(shown) {}
    bool null(int c) const override { return !r_[static_cast<std::size_t>(c)]; }
    std::int64_t i64(int c) const override
    {
        const auto &v = r_[static_cast<std::size_t>(c)];
        std::int64_t n = 0;
        const char *end = v ? v->data() + v->size() : nullptr;
        if (!v || std::from_chars(v->data(), end, n).ptr != end || v->empty())
            throw Error("catalogue " + shown_ + ": column " + std::to_string(c + 1) + " holds '" + text(c) +
                        "', not a whole number");
        return n;
    }
    std::string text(int c) const override { return r_[static_cast<std::size_t>(c)].value_or(std::string()); }

private:
    const Row &r_;
    const std::string &shown_;
};

// One bound of a session and its default. The library's own (`connect_*`,
// `keepalives*`, in seconds) stay in the URL it is given; the server's
// settings (milliseconds without a unit) are taken out of it and set once
// the session is open.
struct Bound {
    std::string_view key;
    std::string_view fallback;
    bool server_setting;
};
constexpr std::array<Bound, 8> kBounds{{
    {"connect_timeout", "10", false},
    {"keepalives", "1", false},
    {"keepalives_idle", "30", false},
    {"keepalives_interval", "10", false},
    {"keepalives_count", "3", false},
    {"lock_timeout", "30s", true},
    {"statement_timeout", "300s", true},
    {"idle_in_transaction_session_timeout", "60s", true},
}};

// %XX in a URL parameter's value, decoded.
std::string decoded(std::string_view v)
{
    std::string out;
    for (std::size_t i = 0; i < v.size(); ++i) {
        unsigned byte = 0;
        if (v[i] == '%' && i + 2 < v.size() &&
            std::from_chars(v.data() + i + 1, v.data() + i + 3, byte, 16).ptr == v.data() + i + 3) {
            out += static_cast<char>(byte);
            i += 2;
        } else {
            out += v[i];
        }
    }
    return out;
}

// The URL the library is given (the library's bounds added where the URL
// names none, the server's taken out) and the server settings to make, each
// with its value: the URL's, else the default.
struct SessionBounds {
    std::string url;
    std::vector<std::pair<std::string, std::string>> settings;
};

SessionBounds bounded(const std::string &url)
{
    const auto q = url.find('?');
    SessionBounds b{url.substr(0, q), {}};
    std::map<std::string_view, std::string> given;
    std::string kept;
    for (std::size_t p = q; p != std::string::npos && p < url.size();) {
        const auto end = url.find('&', p + 1);
        const std::string_view param =
            std::string_view(url).substr(p + 1, end == std::string::npos ? std::string::npos : end - p - 1);
        p = end;
        const auto eq = param.find('=');
        const auto bound = std::find_if(kBounds.begin(), kBounds.end(),
                                        [&](const Bound &d) { return d.key == param.substr(0, eq); });
        if (bound != kBounds.end() && eq != std::string_view::npos)
            given[bound->key] = decoded(param.substr(eq + 1));
        if (bound == kBounds.end() || !bound->server_setting)
            kept.append(kept.empty() ? "" : "&").append(param);
    }
    for (const Bound &d : kBounds) {
        const auto g = given.find(d.key);
        if (d.server_setting)
            b.settings.emplace_back(d.key, g != given.end() ? g->second : std::string(d.fallback));
        else if (g == given.end())
            kept.append(kept.empty() ? "" : "&").append(d.key).append("=").append(d.fallback);
    }
    b.url += "?" + kept;
    return b;
}

class Postgres final : public Engine {
public:
    Postgres(const std::string &url, const std::string &shown) : shown_(shown), secret_(password_of(url))
    {
        const SessionBounds bounds = bounded(url);
        try {
            conn_ = std::make_unique<pqxx::connection>(bounds.url);
        } catch (const std::exception &e) {
            fail(e.what());
        }
        // set_config with the value as a parameter: the URL's text never
        // becomes SQL. A value the server does not take is a clear error.
        for (const auto &[key, value] : bounds.settings)
            query("SELECT set_config($1, $2, false)", std::array<Value, 2>{Value(key), Value(value)});
    }

    const char *name() const override { return "postgresql"; }
    const char *id_column() const override { return "BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY"; }
    const char *clustered() const override { return ""; }

    void script(const std::string &sql) override
    {
        run([&](pqxx::transaction_base &t) { t.exec(sql); });
    }

    void each(const std::string &sql, std::span<const Value> params, const RowFn &f) override
    {
        for (const Row &r : query(sql, params)) {
            const RowCells cells{r, shown_};
            f(cells);
        }
    }

    std::vector<Row> query(const std::string &sql, std::span<const Value> params) override
    {
        std::vector<std::string> texts(params.size());
        std::vector<const char *> args(params.size(), nullptr);
        for (std::size_t i = 0; i < params.size(); ++i) {
            if (const auto *n = std::get_if<std::int64_t>(&params[i]))
                texts[i] = std::to_string(*n);
            else if (const auto *t = std::get_if<std::string>(&params[i]))
                texts[i] = *t;
            else
                continue;
            args[i] = texts[i].c_str();
        }
        std::vector<Row> rows;
        run([&](pqxx::transaction_base &t) {
            const pqxx::result r = t.exec_prepared(prepared(sql), pqxx::prepare::make_dynamic_params(args));
            rows.reserve(r.size());
            for (const auto &row : r) {
                Row out(row.size());
                for (std::size_t c = 0; c < row.size(); ++c)
                    if (!row[static_cast<pqxx::row::size_type>(c)].is_null())
                        out[c] = row[static_cast<pqxx::row::size_type>(c)].c_str();
                rows.push_back(std::move(out));
            }
        });
        return rows;
    }

    std::vector<std::string> tables() override
    {
        std::vector<std::string> names;
        for (const Row &r : query("SELECT tablename FROM pg_tables WHERE schemaname = current_schema()", {}))
            names.push_back(r[0].value_or(""));
        return names;
    }

    // A lock of the transaction, ours by its number, held to its end.
    void lock_schema() override { query("SELECT pg_advisory_xact_lock(2420240001)", {}); }
    // The same of a pass: the two-number locks are apart from the one-number
    // ones; two passes whose keys share a number only wait for each other.
    void lock_key(std::int64_t key) override
    {
        const std::array<Value, 2> p{std::int64_t{242024},
                                     std::int64_t{static_cast<std::int32_t>(static_cast<std::uint32_t>(key))}};
        query("SELECT pg_advisory_xact_lock($1, $2)", p);
    }

    void begin() override
    {
        try {
            work_ = std::make_unique<pqxx::work>(*conn_);
        } catch (const std::exception &e) {
            fail(e.what());
        }
    }
    void commit() override
    {
        try {
            if (work_)
                work_->commit();
            work_.reset();
        } catch (const pqxx::transaction_rollback &e) {
            work_.reset();
            fail<Conflict>(e.what());
        } catch (const std::exception &e) {
            work_.reset();
            fail(e.what());
        }
    }
    void rollback() override
    {
        if (work_) {
            try {
                work_->abort();
            } catch (const std::exception &) {
                // The transaction is gone either way.
            }
            work_.reset();
        }
    }

private:
    // A statement in the open transaction, else in one of its own.
    template <class F>
    void run(F &&f)
    {
        try {
            if (work_) {
                f(*work_);
            } else {
                pqxx::work t(*conn_);
                f(t);
                t.commit();
            }
        } catch (const Error &) {
            throw;
        } catch (const pqxx::transaction_rollback &e) {
            fail<Conflict>(e.what());
        } catch (const pqxx::unique_violation &e) {
            fail<Conflict>(e.what());
        } catch (const pqxx::sql_error &e) {
            // 55P03: a lock waited for past lock_timeout; 57014: a statement
            // cancelled, by statement_timeout among others.
            std::string what = e.what();
            while (!what.empty() && (what.back() == '\n' || what.back() == ' '))
                what.pop_back();
            const std::string state = e.sqlstate();
            if (state == "55P03" || state == "57014")
                what += " (a bound of the session: lock_timeout or statement_timeout in the catalogue's URL)";
            fail(what);
        } catch (const std::exception &e) {
            fail(e.what());
        }
    }

    const std::string &prepared(const std::string &sql)
    {
        auto it = names_.find(sql);
        if (it != names_.end())
            return it->second;
        std::string name = "zakcat_" + std::to_string(names_.size());
        conn_->prepare(name, sql);
        return names_.emplace(sql, std::move(name)).first->second;
    }

    static std::string password_of(const std::string &url)
    {
        const auto scheme = url.find("://");
        if (scheme == std::string::npos)
            return {};
        const auto at = url.find('@', scheme + 3);
        const auto colon = url.find(':', scheme + 3);
        if (at == std::string::npos || colon == std::string::npos || colon > at)
            return {};
        return url.substr(colon + 1, at - colon - 1);
    }

    // The server's or the library's words, never the password.
    template <class E = Error>
    [[noreturn]] void fail(std::string what) const
    {
        if (!secret_.empty())
            for (auto p = what.find(secret_); p != std::string::npos; p = what.find(secret_, p + 3))
                what.replace(p, secret_.size(), "***");
        while (!what.empty() && (what.back() == '\n' || what.back() == ' '))
            what.pop_back();
        throw E("catalogue " + shown_ + ": " + what);
    }

    std::string shown_, secret_;
    std::unique_ptr<pqxx::connection> conn_;
    std::unique_ptr<pqxx::work> work_;
    std::map<std::string, std::string> names_;
};

} // namespace

std::unique_ptr<Engine> open_postgresql(const std::string &url, const std::string &shown)
{
    return std::make_unique<Postgres>(url, shown);
}

} // namespace zakcat::detail
