// passcheck --html opened in a real headless browser (Debian's chromium):
// the page loads from the file alone, its DOM holds every plot with the gap
// and completeness marks, and a screenshot of it is taken. Skipped only
// where chromium is not installed (scripts/deps.sh test installs it).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

#include "chain.h"
#include "process.h"
#include "records.h"

namespace {

using zt::Bytes;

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

std::string text(const Bytes &b)
{
    return std::string(b.begin(), b.end());
}

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes sts(unsigned count)
{
    return zt::packet({.apid = 0x5C4, .flags = 3, .count = count, .length = 128});
}

Bytes md(unsigned count, unsigned flags)
{
    return zt::md_packet({.apid = 0x1CA, .flags = flags, .count = count, .length = 300, .mid = 9, .msf = 3, .ssf = flags});
}

// A dump in one packet: dump identification (sequence flags 3, 40 memory
// bytes, the dump mark, address 0x1000) and its memory bytes.
Bytes whole_dump(unsigned count)
{
    Bytes data(17, 0); // packet bytes 6..22
    data[6] = 0xC0;
    data[11] = 40;
    data[13] = 0xE1;
    data[15] = 0x10;
    return zt::packet({.apid = 0x320, .flags = 3, .count = count, .length = 23 + 40, .data = data});
}

// A packet-list line for a packet served in delivery 1.
std::string listed(const Bytes &p)
{
    char line[128];
    std::snprintf(line, sizeof line, "1 %04X %u %u %zu 2006/245 12:00:00.0000 %08x\n", (p[0] & 7u) << 8 | p[1],
                  p[2] >> 6u, (p[2] & 0x3Fu) << 8 | p[3], p.size(), zt::fnv1a32(p));
    return line;
}

TEST(PasscheckHtml, PageOpensInHeadlessChromiumWithItsPlots)
{
    const std::string chromium = find_chromium();
    if (chromium.empty())
        GTEST_SKIP() << "chromium is not installed (scripts/deps.sh test installs it)";

    zt::TempDir dir;
    // A pass with a status packet missing, a whole dump, a group missing a
    // segment and a complete group.
    const std::vector<Bytes> served{sts(1), sts(2), sts(3), sts(4), md(10, 1), md(11, 0), md(12, 2), md(13, 3),
                                    whole_dump(7)};
    zt::write_file(dir.file("20060902_1200000000"), text(cat({served[0], served[1], served[3]})));
    zt::write_file(dir.file("20060902_1200000625"), text(cat({served[4], served[6], served[7]})));
    zt::write_file(dir.file("20060902_1200002500"), text(served[8]));
    std::string list;
    for (const Bytes &p : served)
        list += listed(p);
    zt::write_file(dir.file("list"), list);

    const std::string page = dir.file("passcheck.html");
    const zt::Result r = zt::run(zt::bin("passcheck"), {dir.file("20060902_1200000000"), dir.file("20060902_1200000625"),
                                                        dir.file("20060902_1200002500"), "--packet-list",
                                                        dir.file("list"), "--html", page});
    ASSERT_EQ(r.status, 1) << r.err;
    const std::string html = zt::read_file(page);
    // Self-contained: nothing fetched, nothing run.
    EXPECT_EQ(html.find("<script"), std::string::npos);
    EXPECT_EQ(html.find("http"), std::string::npos);
    EXPECT_EQ(html.find("<link"), std::string::npos);

    // The browser keeps its profile, cache and home in the scratch folder.
    zt::Options opt;
    opt.env = {{"HOME", dir.path()}, {"XDG_CONFIG_HOME", dir.file("config")}, {"XDG_CACHE_HOME", dir.file("cache")}};
    opt.timeout = std::chrono::milliseconds(90000);
    auto browse = [&](const std::string &what) {
        std::vector<std::string> args{"--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                                      "--disable-component-update", "--disable-sync",
                                      "--user-data-dir=" + dir.file("profile"), "--window-size=900,1600"};
        if (::geteuid() == 0)
            args.push_back("--no-sandbox");
        args.push_back(what);
        args.push_back("file://" + page);
        zt::Result b = zt::run(chromium, args, opt);
        if (b.status != 0 && ::geteuid() != 0 && b.err.find("sandbox") != std::string::npos) {
            // No user namespaces for the sandbox here.
            args.insert(args.end() - 2, "--no-sandbox");
            b = zt::run(chromium, args, opt);
        }
        return b;
    };

    const zt::Result dom = browse("--dump-dom");
    ASSERT_EQ(dom.status, 0) << dom.err;
    for (const char *id : {"id=\"verdict\"", "id=\"plot-served\"", "id=\"plot-packets\"", "id=\"plot-timeline\"",
                           "id=\"plot-dumps\"", "id=\"plot-groups\"", "id=\"problems\"", "id=\"files\""})
        EXPECT_NE(dom.out.find(id), std::string::npos) << id;
    // The parsed page holds the marks: the gap in 05C4's timeline, the bars,
    // the complete dump, the group files.
    EXPECT_NE(dom.out.find("<rect class=\"gap\""), std::string::npos);
    EXPECT_NE(dom.out.find("<rect class=\"bar sband\""), std::string::npos);
    EXPECT_NE(dom.out.find("<rect class=\"dump complete\""), std::string::npos);
    EXPECT_NE(dom.out.find("<rect class=\"group incomplete\""), std::string::npos);
    EXPECT_NE(dom.out.find("<rect class=\"f-missing\""), std::string::npos);
    EXPECT_NE(dom.out.find("INCOMPLETE"), std::string::npos);

    const std::string shot = dir.file("passcheck.png");
    const zt::Result s = browse("--screenshot=" + shot);
    ASSERT_EQ(s.status, 0) << s.err;
    const std::string png = zt::read_file(shot);
    ASSERT_GT(png.size(), 1000u);
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    // ZAK_KEEP_SCREENSHOT=FILE keeps a copy to look at.
    if (const char *keep = std::getenv("ZAK_KEEP_SCREENSHOT"))
        zt::write_file(keep, png);
}

} // namespace
