// html.h - the catalogue's names for the station's text and page helpers
// (station/html_page.h): text from outside made safe for a terminal and for a
// page, and page elements.
#pragma once

#include <string>
#include <string_view>

#include "html_page.h"

namespace zakcat {

using station::element;
using station::html_text;
using station::printable;

} // namespace zakcat
