/*
 * Turns a JSON text that describes what a pass lost into a LossesFile, which says what to ask for
 * again. read_losses_file parses the text, picks one of three forms by its top-level keys and
 * hands it to the reader of that form, which fills either out.own or out.pass. The small helpers
 * check one value each and throw Unusable with the words the user will see. Nothing thrown in
 * parsing or reading as a std::exception leaves read_losses_file: it becomes err and a false
 * return. A form that says the pass is incomplete but gives nothing that could be asked for again
 * is refused rather than returned empty.
 */
#include "losses_file.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace refill {

namespace {

using nlohmann::json;

// A file that cannot be used: its message is the refusal's line.
struct Unusable : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// An absent or null key is no error and gives nullopt, so callers decide whether the time is
// required. A value that is present but is not text, or does not parse, throws, so a mistyped time
// is not mistaken for a missing one.
std::optional<RecordTime> json_time(const json &j, const char *key)
{
    if (!j.is_object() || !j.contains(key) || j[key].is_null())
        return std::nullopt;
    if (!j[key].is_string())
        throw Unusable(std::string(key) + " must be a record time text");
    auto t = parse_record_time(j[key].get<std::string>());
    if (!t)
        throw Unusable(std::string(key) + ": not a record time (YYYY/DDD hh:mm:ss.ffff or YYYY-MM-DD hh:mm:ss.ffff): " +
                       j[key].get<std::string>());
    return t;
}

// Text is read as hexadecimal, a JSON number by its value: "100" gives 256, while 100 stays 100.
// Negative and fractional numbers are not unsigned, so they end in the last branch and are
// refused.
unsigned json_apid(const json &j)
{
    if (!j.contains("apid"))
        throw Unusable("a loss names no apid");
    const auto &a = j["apid"];
    unsigned long v = 0;
    if (a.is_number_unsigned()) {
        v = a.get<unsigned long>();
    } else if (a.is_string()) {
        const std::string s = a.get<std::string>();
        char *end = nullptr;
        v = std::strtoul(s.c_str(), &end, 16);
        // strtoul leaves end at the terminator for empty text too, which would pass as apid 0,
        // hence the separate test for empty. Trailing characters, as in "1G", leave end short of
        // the terminator.
        if (s.empty() || *end != '\0')
            throw Unusable("apid: not hexadecimal: " + s);
    } else {
        throw Unusable("apid must be hexadecimal text or a number");
    }
    // The largest value of 11 bits. Text too long for unsigned long is refused here too, since
    // strtoul then returns ULONG_MAX.
    if (v > 0x7FF)
        throw Unusable("apid out of range");
    return static_cast<unsigned>(v);
}

// The counts of a loss ("packets", or "count" in the own form).
void loss_counts(const json &l, PassLoss &loss)
{
    loss.apid = json_apid(l);
    loss.first_count = l.value("first_count", 0u);
    loss.last_count = l.value("last_count", 0u);
    // "packets" wins when both keys are present; read_own prefers "count" instead. With neither,
    // the count is 0.
    loss.count = l.contains("packets") ? l.value("packets", std::uint64_t{0}) : l.value("count", std::uint64_t{0});
}

// The array under key (empty when absent), each element an object.
const json &objects(const json &j, const char *key)
{
    // Static because the function returns a reference, which must outlive the call. Otherwise the
    // reference points into j, so j has to outlive the caller's loop.
    static const json none = json::array();
    if (!j.contains(key) || j[key].is_null())
        return none;
    if (!j[key].is_array())
        throw Unusable(std::string(key) + " must be an array");
    for (const auto &e : j[key])
        if (!e.is_object())
            throw Unusable(std::string(key) + " must be an array of objects");
    return j[key];
}

void read_own(const json &j, LossesFile &out)
{
    for (const auto &l : objects(j, "losses")) {
        Loss loss;
        // Unlike in loss_counts, the apid may be missing here, and so may both times: a loss in
        // this form is taken with whatever it gives.
        if (l.contains("apid") && !l["apid"].is_null())
            loss.apid = json_apid(l);
        loss.first_count = l.value("first_count", 0u);
        loss.last_count = l.value("last_count", 0u);
        loss.count = l.contains("count") ? l.value("count", std::uint64_t{0}) : l.value("packets", std::uint64_t{0});
        loss.before = json_time(l, "before");
        loss.after = json_time(l, "after");
        out.own.losses.push_back(loss);
    }
    for (const auto &c : objects(j, "cut")) {
        CutUnit u;
        // A cut without a kind makes at() throw json's own out_of_range, which read_losses_file
        // turns into err.
        const std::string kind = c.at("kind").get<std::string>();
        if (kind != "group" && kind != "dump")
            throw Unusable("cut kind must be group or dump: " + kind);
        u.kind = kind == "group" ? CutUnit::Kind::group : CutUnit::Kind::dump;
        u.apid = json_apid(c);
        // Only first_part is required; last_part may stay empty.
        auto first = json_time(c, "first_part");
        if (!first)
            throw Unusable("a cut group or dump needs its first_part");
        u.first_part = *first;
        u.last_part = json_time(c, "last_part");
        out.own.cut.push_back(u);
    }
    out.incomplete = !out.own.losses.empty() || !out.own.cut.empty();
}

// The band of a passcatalog pass: its code, or its name.
std::optional<int> json_band(const json &p)
{
    if (!p.contains("band"))
        return std::nullopt;
    const auto &b = p["band"];
    if (b.is_number_integer())
        return b.get<int>();
    if (!b.is_string())
        return std::nullopt;
    const std::string s = b.get<std::string>();
    if (s == "64" || s == "128" || s == "241")
        return std::stoi(s);
    const auto code = catalog_band(s);
    // "1", "2" and "3" are the dialogue's answers, not the catalogue's names.
    return s.size() == 1 && s[0] >= '0' && s[0] <= '9' ? std::nullopt : code;
}

// The antenna and the band must be equal, but the start need only fall in the same minute. An
// entry whose band is missing or unknown gives nullopt, which equals no key.
bool is_pass(const json &p, const PassKey &key)
{
    if (!p.is_object() || !p.contains("antenna") || !p["antenna"].is_number_integer())
        return false;
    const auto start = json_time(p, "start");
    return p["antenna"].get<int>() == key.antenna && json_band(p) == key.band && start &&
           same_minute(*start, key.start);
}

std::string pass_text(const PassKey &k)
{
    // In the form YYYY/DDD hh:mm:ss.ffff, 14 characters reach to the end of the minutes, the
    // precision is_pass compares by.
    return "antenna " + std::to_string(k.antenna) + ", band " + std::to_string(k.band) + " starting " +
           record_text(k.start).substr(0, 14);
}

// One loss of a passcatalog pass: "before"/"after" (with "bounds"), or the
// older "first_time"/"last_time" (the lost packets' own times).
PassLoss catalog_loss(const json &l)
{
    PassLoss loss;
    loss_counts(l, loss);
    // The presence of either key picks the newer form, even when its value is null; first_time and
    // last_time are then not looked at.
    if (l.contains("before") || l.contains("after")) {
        loss.before = json_time(l, "before");
        loss.after = json_time(l, "after");
        loss.times = l.value("bounds", false) ? LossTimes::bounds : LossTimes::held;
    } else {
        loss.before = json_time(l, "first_time");
        loss.after = json_time(l, "last_time");
        loss.times = LossTimes::lost;
    }
    // One side is enough to place a loss; only a loss with neither time is refused.
    if (!loss.before && !loss.after)
        throw Unusable("no record times for the loss of " + loss_text(loss) +
                       ": the pass was recorded by an older passcheck; check it again with passcheck --catalog");
    return loss;
}

void read_passcatalog(const json &j, const RequestFile &request, LossesFile &out)
{
    if (!j.contains("incomplete") || !j["incomplete"].is_array())
        throw Unusable("passcatalog's JSON without its incomplete passes (write it with --incomplete --json)");
    PassKey key;
    std::string err;
    if (!pass_key(request, key, err))
        throw Unusable(err);
    // Points into j, which the caller keeps alive. The first entry that matches is taken.
    const json *pass = nullptr;
    for (const auto &p : j["incomplete"])
        if (is_pass(p, key)) {
            pass = &p;
            break;
        }
    if (pass == nullptr)
        throw Unusable("no incomplete pass of " + pass_text(key) + " in passcatalog's JSON");
    const json &p = *pass;
    const std::string run_end = p.value("run_end", std::string());
    out.pass.last_record = json_time(p, "last_record");
    // These three endings mean the rest of the pass is to be asked for from cut_after on. Without
    // a cut_after of its own, the last record's time takes its place; with neither there is no
    // starting point, so the file is refused.
    if (run_end == "cut" || run_end == "interrupted" || run_end == "failed") {
        out.pass.cut_after = json_time(p, "cut_after");
        if (!out.pass.cut_after)
            out.pass.cut_after = out.pass.last_record;
        if (!out.pass.cut_after)
            throw Unusable("the pass's run ended before the pass (" + run_end +
                           "), but no time of its last record is given to ask for the rest from");
    }
    for (const auto &l : objects(p, "losses"))
        out.pass.losses.push_back(catalog_loss(l));
    if (out.pass.losses.empty() && !out.pass.cut_after)
        throw Unusable("the pass is " + p.value("verdict", std::string("incomplete")) +
                       " with no lost packets and no cut to ask for again (passcheck's report says why)");
    out.incomplete = true;
}

// The place of a passcheck problem: its "time", of the held packets around
// it; from the file names, each a time the packet is at or after.
void problem_times(const json &p, PassLoss &loss)
{
    // A problem without "time" gets an empty object, so both times come out empty and the caller
    // decides whether that can stand.
    const json t = p.value("time", json::object());
    loss.before = json_time(t, "before");
    loss.after = json_time(t, "after");
    loss.times = t.value("source", std::string()) == "file-names" ? LossTimes::bounds : LossTimes::held;
}

void read_passcheck(const json &j, LossesFile &out)
{
    // A missing version reads as 0 and is refused like any other unsupported one.
    const int version = j.value("schema_version", 0);
    if (version != 2 && version != 3)
        throw Unusable("passcheck's JSON of schema_version " + std::to_string(version) +
                       " is not read (2 and 3 are: run passcheck --json again)");
    const json pass = j.value("pass", json::object());
    out.pass.last_record = json_time(pass, "last_time");
    for (const auto &p : objects(j, "problems")) {
        const std::string kind = p.value("kind", std::string());
        // Problems of other kinds add nothing to ask for. If they are all there is, the check at
        // the end decides.
        if (kind == "loss" || kind == "dropped") {
            PassLoss loss;
            loss_counts(p, loss);
            problem_times(p, loss);
            if (!loss.before && !loss.after)
                throw Unusable("passcheck places the loss of " + loss_text(loss) + " nowhere in time");
            out.pass.losses.push_back(loss);
        } else if (kind == "cut") {
            PassLoss at;
            problem_times(p, at);
            // The cut's time is sought in three places in turn: the problem's own "before", the
            // "before" of run_end's time, then the pass's last_time read above.
            if (!at.before)
                at.before = json_time(j.value("run_end", json::object()).value("time", json::object()), "before");
            out.pass.cut_after = at.before ? at.before : out.pass.last_record;
            if (!out.pass.cut_after)
                throw Unusable("passcheck has the run cut, but gives no time of its last packet held");
        }
    }
    // A missing "complete" counts as true, so a report without losses or a cut is then accepted as
    // a complete pass. With "complete" false and nothing to ask for, the next check refuses it.
    out.incomplete = !out.pass.losses.empty() || out.pass.cut_after || !j.value("complete", true);
    if (out.incomplete && out.pass.losses.empty() && !out.pass.cut_after)
        throw Unusable("passcheck has the pass incomplete, but names no lost packets and no cut to ask for again "
                       "(its problems say why)");
}

} // namespace

bool read_losses_file(const std::string &path, const RequestFile &pass, LossesFile &out, std::string &err)
{
    std::ifstream f(path);
    if (!f) {
        err = path + ": cannot be read";
        return false;
    }
    // Clears what an earlier read left. After a failure further down, out may be partly filled, so
    // use it only when true is returned.
    out = LossesFile{};
    try {
        const json j = json::parse(f);
        if (!j.is_object())
            throw Unusable("not a JSON object");
        // The order matters: a text with several of these keys goes to the first form that
        // matches. "catalog" without "incomplete" still comes here, so that read_passcatalog can
        // name the option that was left out.
        if (j.contains("incomplete") || j.contains("catalog")) {
            out.form = LossesFile::Form::passcatalog;
            read_passcatalog(j, pass, out);
        } else if (j.contains("problems") && j["problems"].is_array()) {
            out.form = LossesFile::Form::passcheck;
            read_passcheck(j, out);
        } else if (j.contains("losses") || j.contains("cut")) {
            // The form is not set here, so it keeps the default of a fresh LossesFile.
            read_own(j, out);
        } else {
            throw Unusable("neither passcatalog's nor passcheck's JSON, nor {\"losses\", \"cut\"}");
        }
    } catch (const json::parse_error &e) {
        err = path + ": not JSON (at byte " + std::to_string(e.byte) + ")";
        return false;
    } catch (const Unusable &e) {
        err = path + ": " + e.what();
        return false;
    } catch (const std::exception &e) {
        // nlohmann's type errors ("[json.exception.type_error.302] type must
        // be number, but is string"), without the library's tag.
        std::string what = e.what();
        // "[json.exception.type_error.302] type must be number, but is string" becomes "type must
        // be number, but is string". The 2 skips the bracket and the space after it.
        if (what.rfind("[json.exception.", 0) == 0 && what.find("] ") != std::string::npos)
            what.erase(0, what.find("] ") + 2);
        err = path + ": " + what;
        return false;
    }
    return true;
}

} // namespace refill
