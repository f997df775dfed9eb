// text_line.h - the per-record lines of the programs, formatted by hand into
// a fixed buffer and handed to the stream in one piece: a record's line is
// a few dozen numbers, and formatted printing spends more on reading its
// format than on the digits. Each appender writes exactly what the printf
// conversion named beside it writes.
//
//   prog::TextLine line(stdout);
//   line.str("Data [").dec(index + 1, 2, '0').str("/16] : ");   // "Data [%02d/16] : "
//   line.put();                                                  // one fwrite
//
// The text goes to the stream when put() is called, when the line goes out
// of scope, and, should a line ever outgrow the buffer, in as many pieces as
// it needs: nothing is cut.
#pragma once

#include <array>
#include <cstddef>
#include <cstdio>
#include <string_view>

namespace prog {

class TextLine {
public:
    static constexpr std::size_t CAPACITY = 256;

    explicit TextLine(std::FILE *out) : out_(out) {}
    ~TextLine() { put(); }
    TextLine(const TextLine &) = delete;
    TextLine &operator=(const TextLine &) = delete;

    TextLine &str(std::string_view s)
    {
        for (const char c : s)
            ch(c);
        return *this;
    }

    TextLine &ch(char c)
    {
        if (n_ == buf_.size())
            put();
        buf_[n_++] = c;
        return *this;
    }

    // "%s" right-aligned in `width` columns: "%4s".
    TextLine &str(std::string_view s, std::size_t width)
    {
        for (std::size_t i = s.size(); i < width; ++i)
            ch(' ');
        return str(s);
    }

    // Hexadecimal with at least `digits` digits, zero-filled: "%.2x", "%02x",
    // "%04X" (upper = true).
    TextLine &hex(unsigned long v, int digits, bool upper = false)
    {
        const char *set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
        std::array<char, 16> d{};
        std::size_t k = 0;
        do {
            d[k++] = set[v & 0xFu];
            v >>= 4;
        } while (v != 0);
        for (std::size_t i = k; i < static_cast<std::size_t>(digits); ++i)
            ch('0');
        while (k > 0)
            ch(d[--k]);
        return *this;
    }
    // Two hexadecimal digits of a byte: "%.2x" / "%02X".
    TextLine &hex2(unsigned char b, bool upper = false) { return hex(b, 2, upper); }

    // Decimal in at least `width` columns, filled with `fill` ('0' or ' ')
    // on the left: "%u", "%05lu", "%2u", "%5u".
    TextLine &dec(unsigned long v, int width = 0, char fill = ' ')
    {
        std::array<char, 24> d{};
        std::size_t k = 0;
        do {
            d[k++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v != 0);
        for (std::size_t i = k; i < static_cast<std::size_t>(width); ++i)
            ch(fill);
        while (k > 0)
            ch(d[--k]);
        return *this;
    }
    // A signed value: "%d", "%ld", "%02d" (the sign comes before zeros).
    TextLine &sdec(long v, int width = 0, char fill = ' ')
    {
        if (v >= 0)
            return dec(static_cast<unsigned long>(v), width, fill);
        const unsigned long magnitude = 0ul - static_cast<unsigned long>(v);
        if (fill == '0') {
            ch('-');
            return dec(magnitude, width - 1, '0');
        }
        int digits = 1;
        for (unsigned long m = magnitude; m >= 10; m /= 10)
            ++digits;
        for (int i = digits + 1; i < width; ++i)
            ch(' ');
        ch('-');
        return dec(magnitude);
    }

    // Hands what the line holds to the stream.
    void put()
    {
        if (n_ > 0)
            std::fwrite(buf_.data(), 1, n_, out_);
        n_ = 0;
    }

private:
    std::FILE *out_;
    std::array<char, CAPACITY> buf_{};
    std::size_t n_ = 0;
};

} // namespace prog
