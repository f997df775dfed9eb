// The hand formatting of the programs' record lines: every appender writes
// what its printf conversion writes, and a line longer than the buffer goes
// out whole.
#include "output/text_line.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace {

// What a TextLine filled by `fill` writes to a stream.
std::string written(const std::function<void(prog::TextLine &)> &fill)
{
    // open_memstream allocates the buffer itself and sets data and size only on a flush or close,
    // so neither may be read before the fclose below; the buffer is then the caller's to free.
    char *data = nullptr;
    std::size_t size = 0;
    std::FILE *f = ::open_memstream(&data, &size);
    {
        // The inner scope ends the line's life before the stream is closed. Most fills never call
        // put(), so their text has to reach f by the time the line is destroyed.
        prog::TextLine line(f);
        fill(line);
    }
    std::fclose(f);
    // Copied by size rather than up to the first NUL, so a stray NUL byte from an appender would
    // show in the comparison.
    std::string s(data, size);
    std::free(data);
    return s;
}

// The attribute has the compiler check the arguments against the format. Results are cut at 63
// characters, ample for the numbers here but not for the long line tested below.
[[gnu::format(printf, 1, 2)]] std::string printed(const char *format, ...)
{
    std::array<char, 64> buf{};
    std::va_list args;
    va_start(args, format);
    std::vsnprintf(buf.data(), buf.size(), format, args);
    va_end(args);
    return buf.data();
}

TEST(TextLine, NumbersAsTheirPrintfConversions)
{
    // Values sit on both sides of where a digit is added, in decimal (9 and 10, 99999 and 100000)
    // and in hex (15 and 16, 255 and 256). 65542 is 10006 in hex, five digits, so a width of 4
    // must not cut it.
    const unsigned long values[] = {0,     1,     7,     9,      10,      15,         16,       99,
                                    100,   255,   256,   4095,   4096,    9999,       65535,    65542,
                                    99999, 100000, 4294966768ul, 4294967295ul, ULONG_MAX};
    using L = prog::TextLine;
    // Both sides take unsigned long so that the signed table can share the type; its entries cast
    // back to long.
    struct Conv {
        std::function<std::string(unsigned long)> printf_text;
        std::function<void(L &, unsigned long)> append;
    };
    // Widths are minimums: 7 gives "07" from hex(v, 2), "00007" from dec(v, 5, '0') and " 7" from
    // dec(v, 2), while 256 in hex(v, 2) stays "100".
    const Conv convs[] = {
        {[](unsigned long v) { return printed("%.2lx", v); },
         [](L &l, unsigned long v) { l.hex(v, 2); }},
        {[](unsigned long v) { return printed("%02lX", v); },
         [](L &l, unsigned long v) { l.hex(v, 2, true); }},
        {[](unsigned long v) { return printed("%04lX", v); },
         [](L &l, unsigned long v) { l.hex(v, 4, true); }},
        {[](unsigned long v) { return printed("%lx", v); },
         [](L &l, unsigned long v) { l.hex(v, 0); }},
        {[](unsigned long v) { return printed("%lu", v); },
         [](L &l, unsigned long v) { l.dec(v); }},
        {[](unsigned long v) { return printed("%05lu", v); },
         [](L &l, unsigned long v) { l.dec(v, 5, '0'); }},
        {[](unsigned long v) { return printed("%2lu", v); },
         [](L &l, unsigned long v) { l.dec(v, 2); }},
        {[](unsigned long v) { return printed("%5lu", v); },
         [](L &l, unsigned long v) { l.dec(v, 5); }},
    };
    for (const Conv &c : convs)
        for (const unsigned long v : values)
            EXPECT_EQ(written([&](L &l) { c.append(l, v); }), c.printf_text(v)) << "of " << v;

    // The sign counts towards the width and comes before zero padding but after spaces: -9 at
    // width 5 is "-0009" or "   -9". LONG_MIN is here because its magnitude does not fit in a
    // long.
    const long signed_values[] = {0, 1, 9, 10, 16, 5400, 65542, -1, -9, -10, -99999, LONG_MIN, LONG_MAX};
    const Conv sconvs[] = {
        {[](unsigned long v) { return printed("%ld", static_cast<long>(v)); },
         [](L &l, unsigned long v) { l.sdec(static_cast<long>(v)); }},
        {[](unsigned long v) { return printed("%02ld", static_cast<long>(v)); },
         [](L &l, unsigned long v) { l.sdec(static_cast<long>(v), 2, '0'); }},
        {[](unsigned long v) { return printed("%05ld", static_cast<long>(v)); },
         [](L &l, unsigned long v) { l.sdec(static_cast<long>(v), 5, '0'); }},
        {[](unsigned long v) { return printed("%5ld", static_cast<long>(v)); },
         [](L &l, unsigned long v) { l.sdec(static_cast<long>(v), 5); }},
    };
    for (const Conv &c : sconvs)
        for (const long v : signed_values)
            EXPECT_EQ(written([&](L &l) { c.append(l, static_cast<unsigned long>(v)); }),
                      c.printf_text(static_cast<unsigned long>(v)))
                << "of " << v;
}

TEST(TextLine, TextAlignedAndLongLinesWhole)
{
    // "DMP" is padded on the left to " DMP"; "STS1" is wider than its 2 and still goes out whole.
    EXPECT_EQ(written([](prog::TextLine &l) { l.str("DMP", 4).ch('|').str("STS1", 2); }),
              printed("%4s", "DMP") + "|STS1");
    std::string longer;
    for (int i = 0; i < 100; ++i)
        longer += "0123456789";
    // 1000 characters and then a number: the expected text is built directly because printed()
    // would cut it, and "42" must still follow the long part.
    EXPECT_EQ(written([&](prog::TextLine &l) { l.str(longer).dec(42); }), longer + "42");
    // put() in the middle of a line: the stream gets the parts in order.
    EXPECT_EQ(written([](prog::TextLine &l) { l.str("a").put(); l.str("b"); }), "ab");
}

} // namespace
