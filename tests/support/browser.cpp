// browser.cpp - headless chromium for the tests of the HTML pages.
#include "browser.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include <unistd.h>

namespace zt {

// Tries both names in each PATH entry in turn, so an earlier directory wins whichever name it
// holds. The end is clamped to the string's length, because find gives npos for the last entry.
// With "/a:/b" the entries start at 0 and 3, then the position becomes 6, past the length 5, and
// the loop ends.
std::string find_chromium()
{
    const char *path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    std::size_t at = 0;
    while (at <= dirs.size()) {
        const std::size_t end = std::min(dirs.find(':', at), dirs.size());
        for (const char *name : {"chromium", "chromium-browser"}) {
            const std::string p = dirs.substr(at, end - at) + "/" + name;
            if (::access(p.c_str(), X_OK) == 0)
                return p;
        }
        at = end + 1;
    }
    return {};
}

Result Browser::operator()(const std::string &what) const
{
    Options opt;
    opt.env = {{"HOME", dir.path()}, {"XDG_CONFIG_HOME", dir.file("config")}, {"XDG_CACHE_HOME", dir.file("cache")}};
    opt.timeout = std::chrono::milliseconds(90000);
    // No background traffic: the machine may have no network at all.
    std::vector<std::string> args{"--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                                  "--disable-component-update", "--disable-sync",
                                  "--user-data-dir=" + dir.file("profile"), "--window-size=" + window};
    // Chromium refuses to start as root with its sandbox on.
    if (::geteuid() == 0)
        args.push_back("--no-sandbox");
    // The action and the page address must stay the last two arguments: the retry below inserts
    // its option just before them. The page needs an absolute path to form a valid file address.
    args.push_back(what);
    args.push_back("file://" + page);
    Result b = run(chromium, args, opt);
    if (b.status != 0 && ::geteuid() != 0 && b.err.find("sandbox") != std::string::npos) {
        // No user namespaces for the sandbox here.
        args.insert(args.end() - 2, "--no-sandbox");
        b = run(chromium, args, opt);
    }
    return b;
}

void check_screenshot(const Browser &browse, const std::string &file)
{
    const Result s = browse("--screenshot=" + file);
    // A failed ASSERT returns from this function only, so the caller's test runs on after it.
    ASSERT_EQ(s.status, 0) << s.err;
    const std::string png = read_file(file);
    ASSERT_GT(png.size(), 1000u);
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    if (const char *keep = std::getenv("ZAK_KEEP_SCREENSHOT"))
        write_file(keep, png);
}

} // namespace zt
