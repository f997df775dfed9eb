/*
 * Reads request files into an ordered list of keys and values and writes such a list back as text.
 * Reading goes in two layers: read_request_keys parses with CLI11 and checks the keys, and
 * read_request_file builds on it to check the start and turn a relative end into a time. Both fill
 * req as they go, so its content counts only when they return true. Writing leaves a value bare,
 * quotes it or refuses it, by the characters in it.
 */
#include "request_file.h"

#include <algorithm>
#include <exception>
#include <sstream>
#include <string_view>

#include "cli11.h"
#include "record/pass_time.h"
#include "record_time.h"
#include "dialogue/request_options.h"

namespace refill {

namespace {

// A key the programs read in a request file (their own list of keys).
bool known(const std::string &key)
{
    static const std::vector<std::string> keys = prog::request_keys();
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// Written without quotes, the reader takes the value back as it is.
bool plain(std::string_view v)
{
    // An empty value is not plain either, so request_text writes it as a pair of quotes.
    return !v.empty() && v.find_first_of(" \t\r\n,;\"'[]=#") == std::string_view::npos;
}

} // namespace

std::optional<std::string> RequestFile::get(const std::string &key) const
{
    for (const auto &[k, v] : entries_)
        if (k == key)
            return v;
    return std::nullopt;
}

void RequestFile::set(const std::string &key, const std::string &value)
{
    for (auto &[k, v] : entries_)
        if (k == key) {
            v = value;
            return;
        }
    entries_.emplace_back(key, value);
}

void RequestFile::erase(const std::string &key)
{
    std::erase_if(entries_, [&](const auto &e) { return e.first == key; });
}

bool read_request_keys(const std::string &path, RequestFile &req, std::string &err)
{
    std::string text;
    if (const auto why = prog::read_request_text(path, text)) {
        err = path + ": " + *why;
        return false;
    }
    std::vector<CLI::ConfigItem> items;
    try {
        std::istringstream config(text);
        items = CLI::ConfigTOML().from_config(config);
    } catch (const std::exception &e) {
        err = path + ": cannot be read";
        return false;
    }
    req = RequestFile{};
    for (const CLI::ConfigItem &it : items) {
        if (it.name == "--" && it.inputs.empty())
            continue; // the end of a section, reported at its keys
        if (!it.parents.empty()) {
            err = path + ": key " + it.name + " in a section";
            return false;
        }
        if (!known(it.name)) {
            err = path + ": unknown key " + it.name;
            return false;
        }
        // set would silently replace the earlier value, so a repeat is caught before it.
        if (req.get(it.name)) {
            err = path + ": key " + it.name + " given twice";
            return false;
        }
        // A start such as today 12:00 may come as two words; it gets past the one-value check when
        // today_from_words recognises it, and is stored as one string.
        const auto today = it.name == "start" ? prog::today_from_words(it.inputs) : std::nullopt;
        if (it.inputs.size() != 1 && !today) {
            err = path + ": key " + it.name + " takes one value";
            return false;
        }
        req.set(it.name, today.value_or(it.inputs.front()));
    }
    return true;
}

bool read_request_file(const std::string &path, RequestFile &req, std::string &err)
{
    if (!read_request_keys(path, req, err))
        return false;
    const auto start = req.get("start");
    // Tested before the format, as such a start would otherwise get the less telling message
    // below.
    if (start && prog::clock_relative_start(*start)) {
        // The run read the clock; what it read is in no file the refill has.
        err = path + ": start = " + *start +
              " is read from the clock when the pass runs, so the pass's start is not known here: give the "
              "pass's dated request (start = YYYYMMDDhhmmss)";
        return false;
    }
    if (!start || !parse_request_time(*start)) {
        err = path + ": start must be a time YYYYMMDDhhmmss";
        return false;
    }
    auto end = req.get("end");
    // Needs the start checked above, since a relative end counts from it: +20min after
    // 20240131235000 is 20240201001000. No end, or rest, is left as it is.
    if (end && *end != "rest") {
        // An end after the start (+N, +Nmin...) is resolved as the programs
        // resolve it; the request then holds the time.
        end = prog::resolve_request_end(*end, *start);
        if (!end || !parse_request_time(*end)) {
            err = path + ": end must be a time YYYYMMDDhhmmss, +N, +Ns, +Nmin or +Nh after the start, or rest";
            return false;
        }
        req.set("end", *end);
    }
    return true;
}

bool request_text(const RequestFile &req, const std::string &comment, std::string &text, std::string &err)
{
    text.clear();
    // Each line of the comment gets its own mark, so a line break in it cannot start a key line.
    for (std::string_view line = comment; !line.empty();) {
        const auto nl = line.find('\n');
        text += "# ";
        text += line.substr(0, nl);
        text += '\n';
        line = nl == std::string_view::npos ? std::string_view{} : line.substr(nl + 1);
    }
    for (const auto &[k, v] : req.entries()) {
        // For example, merge is written bare and 12 34 in quotes for its blank. A refused value
        // leaves text with the lines made so far.
        if (plain(v)) {
            text += k + " = " + v + "\n";
        } else if (v.find_first_of("\"#\n\r") == std::string::npos) {
            text += k + " = \"" + v + "\"\n";
        } else {
            err = "the value of " + k + " cannot be written in a request file: " + v;
            return false;
        }
    }
    return true;
}

} // namespace refill
