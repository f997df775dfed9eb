// request_file.h - a request file of the programs with the operator
// dialogue: "key = value" lines, the keys being the programs' long option
// names (band, antenna, start, end, service, the selectors, the directories:
// the programs' list of keys, prog::request_keys), read with CLI11's config
// reader as the programs read it. A refill reads the
// pass's request and writes one request file per time range to ask for again.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace refill {

class RequestFile {
public:
    std::optional<std::string> get(const std::string &key) const;
    // Sets a key (in its place when present, else at the end).
    void set(const std::string &key, const std::string &value);
    void erase(const std::string &key);
    const std::vector<std::pair<std::string, std::string>> &entries() const { return entries_; }

private:
    std::vector<std::pair<std::string, std::string>> entries_;
};

// Reads a request file; false with a message: the file cannot be read, a
// key is unknown, repeated, in a section or has more than one value, or the
// start time is missing or malformed. The start must be a date and time: a
// start the run reads from the clock ("now", "today hh:mm") is refused, as
// nothing tells when the pass ran. An end after the start ("+12min") is
// resolved into its time, as the programs resolve it.
bool read_request_file(const std::string &path, RequestFile &req, std::string &err);
// The keys and values alone, no time read or required (a template of
// requests, say); false with a message as above.
bool read_request_keys(const std::string &path, RequestFile &req, std::string &err);

// The text of a request file. False with a message when a value cannot be
// written so that the reader gives it back (a double quote, '#' or a line
// break in it).
bool request_text(const RequestFile &req, const std::string &comment, std::string &text, std::string &err);

} // namespace refill
