// dumpview - prints a memory-dump file in readable form.
//
//   dumpview FILE
//   dumpview --help | --version
//
// The decoder itself is in dumpview_lib. Exit status: 0 when the file was
// decoded to its end, 1 when it could not be opened, 2 when the run stopped
// inside the file (a packet that is not a dump packet, a bad length, a packet
// cut short, a read error), 3 when standard output could not be written. A
// script can thus tell a damaged file from a good one.

#include <array>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "cli11.h"
#include "dumpview_lib.h"

#ifndef ZAK_VERSION
#error "ZAK_VERSION is set by the build (the project version)"
#endif

namespace {

int print_text(const std::string &text)
{
    const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    return written && std::fflush(stdout) == 0 ? 0 : 1;
}

// "--help" or "--version" as the one argument: the help or the version line
// (0, or 1 when standard output cannot be written). Any other argument is
// the file's name, whatever it is (a file named --help is ./--help).
std::optional<int> answer_info_request(std::string_view arg)
{
    if (arg != "--help" && arg != "--version")
        return std::nullopt;
    CLI::App app("Prints a memory-dump file (a dump archive file of merge or its variants):\n"
                 "for every packet the dump identification and a hexadecimal listing of the\n"
                 "packet's dump data.\n",
                 "dumpview");
    app.set_help_flag("--help", "Print this help message and exit");
    app.set_version_flag("--version", "dumpview " ZAK_VERSION, "Print the version and exit");
    std::string file;
    app.add_option("FILE", file, "The dump file to print (a file named --help: ./--help)")->required();
    app.footer("Exit status: 0 the file was printed to its end, 1 it cannot be opened,\n"
               "             2 it is damaged (a packet that is not a dump packet, a bad\n"
               "             length, a packet cut short, a read error), 3 standard output\n"
               "             cannot be written\n");
    const std::string argv0 = "dumpview";
    const std::string argv1(arg);
    const std::array<const char *, 2> argv{argv0.c_str(), argv1.c_str()};
    try {
        app.parse(static_cast<int>(argv.size()), argv.data());
    } catch (const CLI::CallForHelp &) {
        return print_text(app.help());
    } catch (const CLI::CallForVersion &) {
        return print_text("dumpview " ZAK_VERSION "\n");
    } catch (const CLI::ParseError &) {
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char **argv)
{
    // Exactly one argument names the file; with none or several the name is
    // empty, and the open fails.
    const std::span<char *> args(argv, static_cast<std::size_t>(argc));
    if (args.size() == 2)
        if (const auto status = answer_info_request(args[1]))
            return *status;
    const char *fname = args.size() == 2 ? args[1] : "";

    int status = dumpview::run_file(fname);
    if (const int err = dumpview::finish_output(); err != 0) {
        std::fprintf(stderr, "Error writing output: %s\n", std::strerror(err));
        status = dumpview::exit_output_failed;
    }
    return status;
}
