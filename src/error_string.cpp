// error_string - error_str: the short English text of a status code.
#include "ZAK_all.h"

#include <array>

namespace {

// Looks a status code up in a small constant table by linear search and returns a string literal,
// which the caller must not free.
struct CodeText {
    int code;
    const char *text;
};

constexpr std::array<CodeText, 6> TEXTS{{
    {ZAK_ERR_PARAM, "Input parameter error"},
    {ZAK_ERR_TIMEOUT, "Timeout"},
    {ZAK_ERR_SVCLOSE, "Server side close"},
    {ZAK_ERR_ENVFILE, "ZAKN environment definition file"},
    {18, "Incorrect sender code"},
    {33, "Control information error"},
}};

} // namespace

const char *error_str(int code)
{
    for (const CodeText &t : TEXTS)
        if (t.code == code)
            return t.text;
    // Codes without an entry, such as a negated system error number, end here, so the result is
    // never null.
    return "Unknown error";
}
