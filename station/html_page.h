// html_page.h - text from outside (run-log lines, program names, paths) made safe
// to show: on a terminal, where a control character would act on it, and in
// an HTML page, where markup would; and the small helpers of the station's
// pages (passcheck's report, passcatalog's pages) for their elements.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace station {

// The text with every control character (C0, DEL, the C1 controls) and every
// byte that is not part of well-formed UTF-8 written as \xNN (two upper-case
// hexadecimal digits: ESC is \x1B). Other text, backslashes included, is
// unchanged, so that printable(printable(s)) == printable(s).
std::string printable(std::string_view text);

// The text with & < > " ' as character references: safe as an HTML
// element's content and as an attribute value in either quotes. Nothing
// else is changed.
std::string html_escape(std::string_view text);

// html_escape(printable(text)): text from outside, safe on a page.
std::string html_text(std::string_view text);

// <tag attributes>content</tag>; `attributes` and `content` are HTML already
// (attribute values and text passed through html_text).
std::string element(std::string_view tag, std::string_view attributes, std::string_view content);

// An element written as it goes: <tag attributes> when made, </tag> and then
// `after` (e.g. "\n") when it leaves its scope, so that the element is
// closed on every path out of the code that writes its content.
class ScopedElement {
public:
    ScopedElement(std::FILE *out, std::string_view tag, std::string_view attributes = {},
                  std::string_view after = {});
    ~ScopedElement();
    ScopedElement(const ScopedElement &) = delete;
    ScopedElement &operator=(const ScopedElement &) = delete;

private:
    std::FILE *out_;
    std::string tag_, after_;
};

} // namespace station
