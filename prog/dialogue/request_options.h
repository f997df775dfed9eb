// request_options.h - the command line of the dialogue programs (merge and
// its editions, passfold, bandfold, bandfold_mid, real): the request as
// named options or from a request file instead of the dialogue, the paths
// that override the environment, --dry-run, --help and --version.
//
// Without arguments nothing here runs and the program asks its dialogue as
// it always did. With arguments, every value is converted and checked by the
// dialogue's own questions (request_questions.h), and refused where a script
// most likely did not mean what the dialogue would make of it: the start and
// end times are required (no default time), the start may be "now" or
// "today hh:mm" and the end "+N" after it, resolved once when the request is
// read (pass_time.h), the end is a time or "rest",
// selectors only for a service that asks them, directories must exist (a
// trailing "/" is added). A refused value is one line on standard error
// naming the option (and the file and line for a request file) and what it
// takes; the program then ends with the dialogue's input-error status
// before it connects to anything or creates any file.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dialogue/dialogue.h"
#include "dialogue/program_info.h"

namespace prog {

struct Invocation {
    std::optional<int> exit;         // end at once with this status
    std::optional<Request> request;  // the request from the options: no dialogue
};

// What a command line asks, read and checked but not acted on.
struct CommandLineReading {
    enum class Kind { help, version, refused, request };
    Kind kind = Kind::refused;
    std::string text;  // the help, the version line, or the refusal (one line, no program name)
    Request request;   // Kind::request
    std::vector<std::pair<const char *, std::string>> environment;  // path options: variable, value
    bool dry_run = false;
};

CommandLineReading parse_command_line(int argc, const char *const *argv, const ProgramInfo &program);

// Reads the command line and acts on it: prints the help, the version line,
// a refusal or the dry run's summary and gives the status to end with, or
// gives the request. Path options are put into the environment
// (TLMPATH, ZAKN_LOG, SBAND_ARCHIVE, XBAND_ARCHIVE, DUMP_ARCHIVE) when the
// whole command line has been accepted. `program` is what the program's
// record says (program.h: program_info).
Invocation read_command_line(int argc, const char *const *argv, const ProgramInfo &program);

// A request file's whole text, or why it cannot be one (for example "not a
// regular file: expected a readable request file"): only a regular file of
// at most 1 MiB. Opened without waiting (a FIFO never blocks the open) and
// looked at before it is read; read to at most one byte past the bound, so
// a file that grows meanwhile is refused too. Every reader of request files
// (the programs, passrefill) takes them through here.
std::optional<std::string> read_request_text(const std::string &file, std::string &text);

// Every key a request file may hold (the request's options, the path options,
// dry-run; not request itself), in the help's order. The one list: the
// programs read request files by it and passrefill carries a pass's request
// by it.
std::vector<std::string> request_keys();

// A line made fit for a terminal as the refusals are: a control character
// (a NUL too) shown as \xNN. The station tools print what they quote from
// files through it as well.
std::string printable_line(const std::string &line);

} // namespace prog
