// cli_options.h - what the station tools' command lines share (the simulator,
// the sink, passcatalog): CLI11 set up the way they read options, whole
// numbers checked against their range, and a parse error said in the tools'
// own words.
#pragma once

#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>

#include "cli11.h"

namespace tools {

// The version line of --version, "<tool> <version>", as the programs print it.
#ifndef ZAK_VERSION
#error "ZAK_VERSION (the project's version) must be defined for the tools"
#endif

// --help alone (no -h), --version; an option given twice counts once, the
// last time.
inline void set_up(CLI::App &app, const char *name)
{
    app.set_help_flag("--help", "this text");
    app.set_version_flag("--version", std::string(name) + " " + ZAK_VERSION, "the version line");
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

// A whole decimal number in [lo, hi], nothing else in the text.
template <class T>
bool to_number(std::string_view s, T lo, T hi, T &out)
{
    T v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc{} || p != s.data() + s.size() || v < lo || v > hi)
        return false;
    out = v;
    return true;
}

// The check of a number option: a value outside [lo, hi] is `bad`.
template <class T>
CLI::Validator in_range(T lo, T hi, const char *bad)
{
    return CLI::Validator(
        [lo, hi, bad](std::string &v) {
            T n = 0;
            return to_number(v, lo, hi, n) ? std::string() : std::string(bad) + ": " + v;
        },
        "", "");
}

// A parse error as the tools word it: "unknown option: --x", "unexpected
// argument: x", "missing value: ...", or the check's own message.
inline std::string explain(const CLI::ParseError &e, const CLI::App &app)
{
    if (dynamic_cast<const CLI::ExtrasError *>(&e) != nullptr) {
        const auto extras = app.remaining();
        const std::string first = extras.empty() ? std::string() : extras.front();
        return (first.rfind("--", 0) == 0 ? "unknown option: " : "unexpected argument: ") + first;
    }
    if (dynamic_cast<const CLI::ArgumentMismatch *>(&e) != nullptr)
        return std::string("missing value: ") + e.what();
    return e.what();
}

// Reads the command line. Returns -1 to go on, otherwise the exit status: 0
// after --help (`help` printed on standard output) or --version (the version
// line), 2 after a usage error (`usage` says it).
inline int parse(CLI::App &app, int argc, char **argv, const char *help, int (*usage)(const std::string &))
{
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &) {
        std::fputs(help, stdout);
        return 0;
    } catch (const CLI::CallForVersion &e) {
        std::printf("%s\n", e.what());
        return 0;
    } catch (const CLI::ParseError &e) {
        return usage(explain(e, app));
    }
    return -1;
}

} // namespace tools
