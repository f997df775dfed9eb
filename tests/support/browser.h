// browser.h - headless chromium for the tests of the HTML pages: finding it,
// and opening one page with its profile, cache and home in a scratch folder.
#pragma once

#include <string>

#include "process.h"

namespace zt {

// chromium (or chromium-browser) on the PATH; "" where it is not installed.
std::string find_chromium();

// Headless chromium on one page file. `what` is the one action, such as
// "--dump-dom" or "--screenshot=FILE".
struct Browser {
    std::string chromium;
    const TempDir &dir;
    std::string page;
    std::string window = "900,1600";

    Result operator()(const std::string &what) const;
};

// Takes a screenshot of the page into `file` and checks that it is a PNG
// with something drawn; ZAK_KEEP_SCREENSHOT=FILE keeps a copy to look at.
void check_screenshot(const Browser &browse, const std::string &file);

} // namespace zt
