// html.h - text from outside (run-log lines, program names, paths) made safe
// to show: on a terminal, where a control character would act on it, and in
// an HTML page, where markup would. Also one small helper for page elements.
#pragma once

#include <string>
#include <string_view>

namespace zakcat {

// The text with every control character (C0, DEL, the C1 controls) and every
// byte that is not part of well-formed UTF-8 written as \xNN (two upper-case
// hexadecimal digits: ESC is \x1B). Other text, backslashes included, is
// unchanged, so that printable(printable(s)) == printable(s).
std::string printable(std::string_view text);

// printable(text) with & < > " ' as character references: safe as an HTML
// element's content and as a quoted attribute value.
std::string html_text(std::string_view text);

// <tag attributes>content</tag>; `attributes` and `content` are HTML already
// (attribute values and text passed through html_text).
std::string element(std::string_view tag, std::string_view attributes, std::string_view content);

} // namespace zakcat
