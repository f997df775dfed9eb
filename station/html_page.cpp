// html_page.cpp - text from outside made safe for a terminal and for a page;
// the pages' elements.
#include "html_page.h"

#include <array>

namespace station {

namespace {

// Taking c as unsigned keeps both halves within 0..15: 0x1B gives the indexes 1 and 11, written as
// \x1B.
void hex_byte(std::string &out, unsigned char c)
{
    static constexpr std::array<char, 16> DIGITS{'0', '1', '2', '3', '4', '5', '6', '7',
                                                 '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};
    out += "\\x";
    out += DIGITS[c >> 4U];
    out += DIGITS[c & 0xFU];
}

// The length of the well-formed UTF-8 sequence of a non-ASCII character at
// `at`, or 0 where the bytes are not one (overlong forms, surrogates and
// code points above U+10FFFF included).
std::size_t utf8_length(std::string_view s, std::size_t at)
{
    // Where char is signed, bytes from 0x80 up would compare as negative numbers without this
    // cast.
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char c = b(at);
    std::size_t n = 0;
    unsigned lo = 0x80, hi = 0xBF;   // the second byte's range
    if (c >= 0xC2 && c <= 0xDF)
        n = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        // After E0 a second byte below A0 would be an overlong form; after ED one above 9F would
        // be a surrogate (ED A0 80 is U+D800).
        lo = c == 0xE0 ? 0xA0 : 0x80;
        hi = c == 0xED ? 0x9F : 0xBF;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        // After F0 a second byte below 90 is overlong again, and after F4 one above 8F passes
        // U+10FFFF.
        lo = c == 0xF0 ? 0x90 : 0x80;
        hi = c == 0xF4 ? 0x8F : 0xBF;
    }
    // n is still 0 for the lead bytes 80..C1 and F5..FF. The size test stands before b(at + 1), so
    // a sequence cut off by the end of the text is refused without reading past it.
    if (n == 0 || at + n > s.size() || b(at + 1) < lo || b(at + 1) > hi)
        return 0;
    for (std::size_t i = 2; i < n; ++i)
        if (b(at + i) < 0x80 || b(at + i) > 0xBF)
            return 0;
    // U+0080..U+009F, the C1 controls: C2 80 .. C2 9F.
    if (n == 2 && c == 0xC2 && b(at + 1) <= 0x9F)
        return 0;
    return n;
}

} // namespace

std::string printable(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        const std::size_t n = c >= 0x80 ? utf8_length(text, i) : 0;
        // Only one byte is escaped before the scan resumes, so a broken sequence cannot swallow
        // the text after it: E2 82 41 comes out as \xE2\x82A. Controls below 0x20 and DEL also
        // arrive here with n at 0.
        if (n == 0) {
            hex_byte(out, c);
            ++i;
        } else {
            out.append(text.substr(i, n));
            i += n;
        }
    }
    return out;
}

// A single pass over the input never escapes the & of a reference it has just written. A second
// call would, turning &amp; into &amp;amp;, so text must go through once.
std::string html_escape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string html_text(std::string_view text)
{
    return html_escape(printable(text));
}

std::string element(std::string_view tag, std::string_view attributes, std::string_view content)
{
    std::string out = "<";
    out.append(tag);
    if (!attributes.empty()) {
        out += ' ';
        out.append(attributes);
    }
    out += '>';
    out.append(content);
    out += "</";
    out.append(tag);
    out += '>';
    return out;
}

// The tag and the trailing text are kept as strings because the destructor needs them after the
// caller's views may be gone. The stream is only borrowed and must stay open until then.
ScopedElement::ScopedElement(std::FILE *out, std::string_view tag, std::string_view attributes,
                             std::string_view after)
    : out_(out), tag_(tag), after_(after)
{
    std::fprintf(out_, "<%s", tag_.c_str());
    if (!attributes.empty())
        std::fprintf(out_, " %.*s", static_cast<int>(attributes.size()), attributes.data());
    std::fputc('>', out_);
}

ScopedElement::~ScopedElement()
{
    std::fprintf(out_, "</%s>%s", tag_.c_str(), after_.c_str());
}

} // namespace station
