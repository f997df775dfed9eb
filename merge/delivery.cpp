// delivery.cpp - the record lines of a data delivery and their routing.
#include "delivery.h"

#include <cstdio>

#include "receive_loop.h"
#include "record_key.h"
#include "record_lines.h"

namespace merge {

void handle_record(Router &router, const rec::Record &r, int index, int cpn_type)
{
    const prog::Vcwk vcwk = prog::vcwk_of(r, cpn_type);
    prog::print_record_header(r, index, cpn_type, vcwk);
    router.route(r, vcwk.key());
}

void handle_delivery(Router &router, std::span<const unsigned char> data, int cpn_type)
{
    prog::walk_delivery(data, [&](const rec::Record &r, int index) {
        handle_record(router, r, index, cpn_type);
    });
}

} // namespace merge
