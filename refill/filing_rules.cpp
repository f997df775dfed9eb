// filing_rules.cpp - the programs' filing rules as the join follows them:
// the settings records of merge, merge_hk and real and bandfold's grouping
// rule, from the programs' own headers.
#include "filing_rules.h"

#include <vector>

#include "band_md_rules.h"
#include "filing/dump_capture.h"
#include "edition.h"
#include "packet_header.h"
#include "routing/router.h"
#include "settings.h"
#include "record/tlm_record.h"

namespace refill {

namespace {

// A record holding only the packet, for the programs' field readers.
class PacketRecord {
public:
    explicit PacketRecord(std::span<const std::uint8_t> packet) : bytes_(prog::rec::OFF_UNIT, 0)
    {
        bytes_.insert(bytes_.end(), packet.begin(), packet.end());
    }
    prog::rec::Record record() const { return prog::rec::Record(bytes_, 0); }

private:
    std::vector<unsigned char> bytes_;
};

const prog::RouterSettings *settings_of(Rules r)
{
    switch (r) {
    case Rules::merge: return &merge::editions::principal.filing;
    case Rules::merge_hk: return &merge::editions::hk.filing;
    case Rules::real: return &real::program.filing;
    case Rules::bandfold: return nullptr;
    }
    return nullptr;
}

} // namespace

std::optional<Rules> rules_named(std::string_view name)
{
    if (name == "merge")
        return Rules::merge;
    if (name == "merge_hk")
        return Rules::merge_hk;
    if (name == "real")
        return Rules::real;
    if (name == "bandfold")
        return Rules::bandfold;
    return std::nullopt;
}

bool rolls_sband_over(Rules rules)
{
    const prog::RouterSettings *s = settings_of(rules);
    return s != nullptr && s->sband_rollover;
}

FileStarts::FileStarts(Rules rules, Kind kind)
    : rules_(rules), kind_(kind), settings_(settings_of(rules)),
      md_rule_(settings_ != nullptr ? settings_->md_rule : bandfold::md_rule)
{
}

bool FileStarts::files_kind() const
{
    // bandfold files mission data only.
    return rules_ != Rules::bandfold || kind_ == Kind::xband;
}

bool FileStarts::next(std::span<const std::uint8_t> packet)
{
    const PacketRecord pr(packet);
    const prog::rec::Record r = pr.record();
    bool start = false;
    switch (kind_) {
    case Kind::sband: start = sband(packet); break;
    case Kind::xband: start = prog::starts_md_file(md_rule_, groups_, prog::md_packet(r)); break;
    case Kind::dump: {
        const prog::DumpFields f = prog::dump_fields(r);
        start = f.dump_data && (f.seq_flag == prog::DUMP_FIRST || f.seq_flag == prog::DUMP_WHOLE);
        break;
    }
    }
    // Whatever the rules say of the first packet, the pass holds it: it
    // starts the first file.
    start = start || first_;
    first_ = false;
    return start;
}

// The router's S-band rollover: every packet of the files was accepted (a
// repeat is not filed), so the count of accepted STS1 packets is the count
// of those filed; with count_every_status every status packet counts.
bool FileStarts::sband(std::span<const std::uint8_t> packet)
{
    if (settings_ == nullptr || !settings_->sband_rollover)
        return false;
    const unsigned apid = station::packet_apid(packet);
    const prog::Route *rt = prog::find_route(apid, *settings_);
    if (rt == nullptr || rt->family != prog::Family::status)
        return false;
    if (settings_->count_every_status || (settings_->duplicate_test && apid == prog::rec::APID_STS1))
        ++sts_count_;
    if (sts_count_ != prog::STS_PER_FILE)
        return false;
    sts_count_ = 0;
    return true;
}

} // namespace refill
