// catalog_bench - the catalogue of passes at a station's scale: 10 antennas
// at 6 passes a day for `years` years, generated into a SQLite file in one
// transaction; then recording one pass of the demo's size (after its check)
// and the questions passcatalog asks, each timed as the median of several
// runs; the file's size at two sizes of the catalogue shows how it grows.
//
// Usage: catalog_bench DIR [PASSES...]      (default 21900 219000)
// Environment: BENCH_CATALOG_FILES files per generated pass [8],
//              BENCH_RUNS runs of each timing [5]
#include <algorithm>
#include <array>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "catalog.h"

namespace {

using Clock = std::chrono::steady_clock;
using zakcat::Catalog;
using zakcat::PassRecord;

constexpr int ANTENNAS = 10;
constexpr int PASSES_PER_DAY = 6;
constexpr std::array<unsigned, 11> APIDS{0x1CA, 0x1CB, 0x320, 0x420, 0x428, 0x440, 0x542, 0x5C2, 0x5C4, 0x5C6, 0x5C8};

double seconds_since(Clock::time_point t0)
{
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

template <class F>
double median_of(int runs, F &&f)
{
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = Clock::now();
        f(i);
        t.push_back(seconds_since(t0));
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

// Pass n of the station: antenna n % 10, the (n / 10)th pass of that
// antenna, 6 a day from 2016-01-01; one in 20 incomplete with two losses.
PassRecord make_pass(std::uint64_t n, int files)
{
    const zakcat::Ticks epoch = *zakcat::to_ticks(2016, 1, 1, 0, 0, 0, 0);
    const std::uint64_t k = n / ANTENNAS;
    PassRecord p;
    p.antenna = static_cast<int>(n % ANTENNAS) + 1;
    p.band = 241;
    p.start = epoch + static_cast<zakcat::Ticks>(k / PASSES_PER_DAY) * zakcat::TICKS_PER_DAY +
              static_cast<zakcat::Ticks>(k % PASSES_PER_DAY) * 4 * 3600 * zakcat::TICKS_PER_SECOND +
              p.antenna * 60 * zakcat::TICKS_PER_SECOND;
    p.program = "merge";
    p.service = 1;
    p.selectors = "vc [0,0], pc [0,0,0,0]";
    p.request_start = p.start;
    p.first_record = p.start + 34 * zakcat::TICKS_PER_SECOND;
    p.last_record = p.start + 600 * zakcat::TICKS_PER_SECOND;
    const bool lossy = n % 20 == 7;
    p.run_end = lossy ? "cut" : "server close";
    p.run_end_detail = lossy ? "the run ended after list line 2000 of 3000 served" : "the run ended with the server's close";
    p.verdict = lossy ? zakcat::INCOMPLETE : zakcat::COMPLETE;
    for (const unsigned a : APIDS) {
        const std::uint64_t packets = a == 0x1CA || a == 0x1CB ? 1250 : 40;
        const std::uint64_t lost = lossy && (a == 0x1CA || a == 0x5C4) ? 17 : 0;
        p.apids.push_back({a, a < 0x300 ? "X-band" : a == 0x320 ? "dump" : "S-band", packets - lost, packets * 900,
                           packets, 100, static_cast<unsigned>(100 + packets - 1), lost > 0 ? 1u : 0u, lost, 0});
        if (lost > 0)
            p.losses.push_back({a, 500, 516, lost, p.start + 300 * zakcat::TICKS_PER_SECOND,
                                p.start + 301 * zakcat::TICKS_PER_SECOND});
        p.packets += packets - lost;
        p.missing += lost;
    }
    p.problems = lossy ? 2 : 0;
    for (int f = 0; f < files; ++f) {
        char path[96];
        std::snprintf(path, sizeof path, "/data/ant%02d/xband/%s_%04d", p.antenna,
                      zakcat::format_time(p.start).substr(0, 10).c_str(), f);
        p.files.push_back({path, f == 0 ? "S-band" : "X-band", 9000u + static_cast<unsigned>(f),
                           "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"});
    }
    return p;
}

std::uint64_t file_size(const std::string &path)
{
    std::error_code ec;
    std::uint64_t n = 0;
    for (const char *suffix : {"", "-wal", "-shm"}) {
        const auto s = std::filesystem::file_size(path + suffix, ec);
        if (!ec)
            n += s;
    }
    return n;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: catalog_bench DIR [PASSES...]\n");
        return 2;
    }
    const std::string dir = argv[1];
    std::vector<std::uint64_t> sizes;
    for (int i = 2; i < argc; ++i)
        sizes.push_back(std::strtoull(argv[i], nullptr, 10));
    if (sizes.empty())
        sizes = {21900, 219000};
    const int files = std::getenv("BENCH_CATALOG_FILES") != nullptr ? std::atoi(std::getenv("BENCH_CATALOG_FILES")) : 8;
    const int runs = std::max(5, std::getenv("BENCH_RUNS") != nullptr ? std::atoi(std::getenv("BENCH_RUNS")) : 5);
    std::filesystem::create_directories(dir);

    std::printf("catalogue of passes (SQLite; 10 antennas, 6 passes a day, 11 APIDs and %d files a pass;\n"
                "one in 20 passes incomplete; medians of %d runs)\n",
                files, runs);
    std::printf("%-9s %9s %10s %11s %11s %10s %11s %11s %11s %11s\n", "passes", "gen s", "MB", "bytes/pass",
                "record ms", "cov 10y s", "cov cells", "cov 1mo ms", "incompl s", "passes 1w ms");
    for (const std::uint64_t n : sizes) {
        const std::string path = dir + "/catalog-" + std::to_string(n) + ".db";
        for (const char *suffix : {"", "-wal", "-shm"})
            std::filesystem::remove(path + suffix);
        double gen = 0;
        {
            auto cat = Catalog::open(path);
            const auto t0 = Clock::now();
            cat.begin();
            for (std::uint64_t i = 0; i < n; ++i)
                cat.record(make_pass(i, files));
            cat.commit();
            gen = seconds_since(t0);
        }
        // Closed: the write-ahead log is folded into the file.
        const std::uint64_t bytes = file_size(path);

        auto cat = Catalog::open(path);
        // A pass of the demo's size (264 files) recorded after its check,
        // each in its own transaction: a new pass, then the same again
        // (replacing it).
        const double record = median_of(runs, [&](int i) {
            cat.record(make_pass(n + static_cast<std::uint64_t>(i % 2 == 0 ? i : i - 1), 264));
        });
        std::size_t cells = 0;
        const double cov = median_of(runs, [&](int) { cells = cat.coverage({}).size(); });
        const std::int64_t last_day = zakcat::day_of(make_pass(n - 1, 0).start);
        const double month = median_of(runs, [&](int) { cat.coverage({last_day - 30, last_day}); });
        const double inc = median_of(runs, [&](int) { cat.incomplete({}); });
        const double week = median_of(runs, [&](int) { cat.passes({last_day - 6, last_day}); });
        std::printf("%-9" PRIu64 " %9.2f %10.1f %11.0f %11.2f %10.3f %11zu %11.2f %11.3f %11.2f\n", n, gen,
                    static_cast<double>(bytes) / 1e6, static_cast<double>(bytes) / static_cast<double>(n),
                    record * 1e3, cov, cells, month * 1e3, inc, week * 1e3);
        std::fflush(stdout);
    }
    return 0;
}
