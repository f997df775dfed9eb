// delivery.cpp - the record lines of a data delivery and their routing.
#include "delivery.h"

#include <cstdio>

#include "receive_loop.h"
#include "record_key.h"

namespace merge {

namespace {

// The record header part of a data record's line, flushed.
void print_record_header(const rec::Record &r, int index, int cpn_type, prog::Vcwk vcwk)
{
    const auto t = [&r](std::size_t i) { return unsigned{r.at(rec::OFF_TIME + i)}; };
    std::printf("Data [%02d/%02d] : ", index + 1, rec::MAX_RECORDS);
    std::printf("[%.2x%.2x/%.2x%.2x ", t(0), t(1), t(2), t(3));
    std::printf("%.2x:%.2x:%.2x:%.2x:%.2x]", t(4), t(5), t(6), t(7), t(8));
    if (cpn_type == rec::CPN_FRAME || cpn_type == rec::CPN_VC)
        std::printf(" : VCID [%.2x]\n", unsigned{vcwk.b0});
    else
        std::printf(" : VCID [%.2x] : APID [%.2x%.2x]\t", unsigned{r.vcid()}, unsigned{vcwk.b0},
                    unsigned{vcwk.b1});
    std::fflush(stdout);
}

} // namespace

void handle_record(Router &router, const rec::Record &r, int index, int cpn_type)
{
    const prog::Vcwk vcwk = prog::vcwk_of(r, cpn_type);
    print_record_header(r, index, cpn_type, vcwk);
    router.route(r, vcwk.key());
}

void handle_delivery(Router &router, std::span<const unsigned char> data, int cpn_type)
{
    prog::walk_delivery(data, [&](const rec::Record &r, int index) {
        handle_record(router, r, index, cpn_type);
    });
}

} // namespace merge
