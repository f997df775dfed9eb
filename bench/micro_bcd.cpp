// micro_bcd.cpp - the code conversion routines: a 14-digit request time to
// packed BCD, packed BCD back to a number, a BCD date to the day of the year,
// and hexadecimal identifier text to bytes.
#include <benchmark/benchmark.h>

#include <array>

#include "ZAK_all.h"

namespace {

// Each benchmark feeds one fixed input through a pointer-argument routine and counts one item per
// call. DoNotOptimize hides the input before the call and consumes the result after it, so the
// compiler can neither work the conversion out in advance nor drop it. The benchmarks share no
// state.
void BM_com_ascbcd_time(benchmark::State &state)
{
    const char *text = "20060902123456";
    // Packed BCD holds two digits a byte, so the 14 digits need 7 of these 8 bytes.
    std::array<unsigned char, 8> out{};
    const int ndig = 14, spos = 1, dpos = 1;
    for (auto _ : state) {
        int rc = 0;
        benchmark::DoNotOptimize(text);
        com_ascbcd_(text, out.data(), &ndig, &rc, &spos, &dpos);
        benchmark::DoNotOptimize(out);
        benchmark::DoNotOptimize(rc);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_com_ascbcd_time);

void BM_com_bcdbin(benchmark::State &state)
{
    const std::array<unsigned char, 4> bcd{0x12, 0x34, 0x56, 0x78};
    // Eight digits take up all four bytes, so position 1 has to mean the first one.
    const int ndig = 8, pos = 1;
    for (auto _ : state) {
        int v = 0;
        benchmark::DoNotOptimize(bcd);
        com_bcdbin_(bcd.data(), &v, &ndig, &pos);
        benchmark::DoNotOptimize(v);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_com_bcdbin);

void BM_com_ymdtd(benchmark::State &state)
{
    // 2 September of year 06, not a leap year: 243 days up to the end of August plus 2 give day
    // 245.
    const std::array<unsigned char, 3> date{0x06, 0x09, 0x02};
    for (auto _ : state) {
        int doy = 0;
        benchmark::DoNotOptimize(date);
        com_ymdtd_(date.data(), &doy);
        benchmark::DoNotOptimize(doy);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_com_ymdtd);

void BM_com_aschex_id(benchmark::State &state)
{
    const char *text = "0a0b0c0d0e0f";
    // Twelve hexadecimal digits make six bytes, 0a to 0f, which fill this exactly.
    std::array<unsigned char, 6> out{};
    const int ndig = 12, spos = 1, dpos = 1;
    for (auto _ : state) {
        int rc = 0;
        benchmark::DoNotOptimize(text);
        com_aschex_(text, out.data(), &ndig, &rc, &spos, &dpos);
        benchmark::DoNotOptimize(out);
        benchmark::DoNotOptimize(rc);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_com_aschex_id);

} // namespace
