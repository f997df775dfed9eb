// error_str: the text of every status code.
#include "ZAK_all.h"

#include <gtest/gtest.h>

namespace {

// Codes match by exact signed value: 18 has a text while -18 does not. Gaps inside the -10001 to
// -10010 range, such as -10002, fall back to "Unknown error", as does 0, so success has no text of
// its own.
TEST(ErrorString, Table)
{
    struct {
        int code;
        const char *text;
    } cases[] = {
        {-10001, "Input parameter error"},
        {-10004, "Timeout"},
        {-10009, "Server side close"},
        {-10010, "ZAKN environment definition file"},
        {18, "Incorrect sender code"},
        {33, "Control information error"},
        {-10002, "Unknown error"},
        {-10003, "Unknown error"},
        {-10006, "Unknown error"},
        {0, "Unknown error"},
        {-1, "Unknown error"},
        {-111, "Unknown error"},
        {-10101, "Unknown error"},
        {-18, "Unknown error"},
    };
    for (const auto &c : cases)
        EXPECT_STREQ(error_str(c.code), c.text) << c.code;
}

} // namespace
