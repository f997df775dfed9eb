// tlm_envfile.h - the environment definition file and the choice of server.
//
// The file named by TLMPATH has one line per request type:
//
//     <type> <port> <sender id> <destination id> <host> [ignored ...]
//
// fields separated by one or more spaces (a tab is part of a field), a line
// starting with '#' a comment, at most 127 characters a read (a longer line
// is taken in pieces of 127, each a line of its own; only the tail of a long
// comment line is skipped with it). The identifiers are
// twelve hexadecimal digits, the host a name or a dotted IPv4 address. When
// several lines name the requested type the last one wins, but each of them
// must be usable. The file is read afresh on every telemetry open. Only a
// regular file of at most 64 KiB is read; anything else is refused like a
// file that cannot be opened.
//
// Both library generations use this parser, each with its own status codes
// and fallback file name; it logs nothing itself but tells the caller what a
// log line would say, so the current generation can log it and the older one
// stays silent.
#pragma once

#include <array>
#include <cstddef>

namespace zak::internal {

// What one generation makes of the definition-file step.
struct EnvFileSettings {
    const char *fallback_path; // read when TLMPATH is not set; nullptr: fail
    int unset;                 // TLMPATH not set and no fallback
    int open_failed;           // the file cannot be opened or read, is no regular file or is too long (TLMPATH too long too)
    int unresolved;            // a matching line's host is unknown
    int bad_content;           // no line for the type, a short line, a bad identifier or port
};

// The older generation's definition file when TLMPATH is not set.
inline constexpr const char *kOlderFallbackPath = "./SOCKFILE";

// Longest TLMPATH accepted, in characters.
inline constexpr std::size_t kTlmPathMax = 127;

// The four values a session open needs.
struct Server {
    int port = 0;                          // host byte order
    int ip_addr = 0;                       // 4 bytes in network byte order
    std::array<unsigned char, 6> send_id1{}; // own identifier
    std::array<unsigned char, 6> send_id2{}; // destination identifier
    int line = 0;                          // the file's line it was read from, from 1
};

// Why the step failed, for the caller's log line "%s %d": `text` is nullptr
// when there is nothing to log.
struct EnvFileFailure {
    const char *text = nullptr;
    int number = 0;
};

// Log texts of the failures.
// errno; EISDIR for a directory, EINVAL for any other file that is not a
// regular file (a device, a FIFO, a socket), EFBIG for a file longer than
// 64 KiB, ENAMETOOLONG for a TLMPATH longer than 127 characters.
inline constexpr const char *kOpenErrorText = "SOCKPATH-File-Open-Error";
inline constexpr const char *kResolveErrorText = "gethostbyname()-Call-Error";     // errno
inline constexpr const char *kFormatErrorText = "SOCKPATH-File-Format-Error";      // line number, from 1
inline constexpr const char *kNoEntryErrorText = "SOCKPATH-File-No-Entry-Error";   // request type

// Finds the server for `req_type`. Returns 0 with `out` filled, or one of the
// codes of `settings` with `why` telling what to log.
int select_server(int req_type, const EnvFileSettings &settings, Server &out,
                  EnvFileFailure &why);

} // namespace zak::internal
