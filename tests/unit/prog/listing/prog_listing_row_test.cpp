// Pass listing: the table header and the leading columns of a row, for the
// packet services and the frame services.
#include "listing/listing_row.h"

#include <gtest/gtest.h>

#include "prog_fixture.h"

namespace {

// Everything the caller prints up to the row tail: columns 1 to 14.
std::string row(const pf::PacketRecord &pr, unsigned long fetch, int index, int cpn_type)
{
    std::FILE *out = std::tmpfile();
    const prog::rec::Record r = pr.record();
    const prog::Vcwk vcwk = prog::vcwk_of(r, cpn_type);
    prog::print_row_lead(fetch, index, out);
    prog::print_time_fields(r, out);
    prog::print_vcid_column(r, cpn_type, vcwk, out);
    prog::print_pass_information(r, vcwk.key(), out);
    std::string s = pf::contents(out);
    std::fclose(out);
    return s;
}

// A status packet on VCID 1 with every annotation set: band 3, bit rate 7,
// a pass number and aux time with hex letters (printed upper case), a
// ground reception time with a byte that is not BCD (printed lower case).
pf::PacketRecord annotated()
{
    pf::PacketRecord pr(prog::rec::APID_STS1, 3, 12, 32,
                        {0x20, 0x06, 0x02, 0x34, 0x12, 0x34, 0x56, 0x78, 0x90});
    pr.bytes[prog::rec::OFF_VCID] = 0x01;
    pr.bytes[prog::rec::OFF_BAND] = 3;
    pr.bytes[prog::rec::OFF_BRT] = 7;
    const unsigned char passno[] = {0x00, 0x1a, 0x2B, 0x00, 0x09};
    std::copy(std::begin(passno), std::end(passno), pr.bytes.begin() + prog::rec::OFF_PASSNO);
    pr.bytes[prog::rec::OFF_ANT] = 0xc1;
    const unsigned char grt[] = {0x20, 0x06, 0x02, 0x34, 0x12, 0x3a, 0x56, 0x99};
    std::copy(std::begin(grt), std::end(grt), pr.bytes.begin() + prog::rec::OFF_GRT);
    const unsigned char aux[] = {0xde, 0xad, 0x01, 0x02, 0xbe, 0xef};
    std::copy(std::begin(aux), std::end(aux), pr.bytes.begin() + prog::rec::OFF_AUXTIME);
    const unsigned char sec[] = {0x0c, 0x8c, 0x36, 0xf0};
    std::copy(std::begin(sec), std::end(sec), pr.bytes.begin() + prog::rec::OFF_UNIT + prog::rec::PKT_SECHDR);
    return pr;
}

TEST(ListingRow, HeaderIsOneFixedLine)
{
    std::FILE *out = std::tmpfile();
    prog::print_table_header(out);
    const std::string s = pf::contents(out);
    std::fclose(out);
    EXPECT_EQ(s.size(), 137u);
    EXPECT_EQ(s.find('\n'), 136u);
    EXPECT_EQ(s.rfind("Fetch  Data                     GRT? VCID Band Brt", 0), 0u);
    EXPECT_TRUE(s.ends_with(" Time APID   Cnt Type   Seq Flg\n"));
}

TEST(ListingRow, PacketServiceColumns)
{
    const pf::PacketRecord pr = annotated();
    EXPECT_EQ(row(pr, 1, 0, prog::rec::CPN_PACKET),
              "00001 01/16 2006/0234 12:34:56:78:90   01 "
              "   3   7 001A2B0009   C1 2006/0234 12:3a:56:99 DEAD0102BEEF 0C8C36F0 05C4 ");
    // the sixteenth record of a later delivery; a fetch count past five digits
    EXPECT_EQ(row(pr, 123456, 15, prog::rec::CPN_PACKET).substr(0, 13), "123456 16/16 ");
    EXPECT_EQ(row(pr, 7, 15, prog::rec::CPN_PACKET).substr(0, 12), "00007 16/16 ");
}

TEST(ListingRow, FrameServicesShowTheFrameVcid)
{
    // Virtual channel: VCID in byte 77 (0xC5 -> 5); transfer frame: byte 81.
    pf::PacketRecord pr = annotated();
    pr.bytes[prog::rec::OFF_VC_FRAME_VCID] = 0xC5;
    pr.bytes[prog::rec::OFF_TF_FRAME_VCID] = 0x4A;
    const std::string vc = row(pr, 1, 2, prog::rec::CPN_VC);
    EXPECT_EQ(vc.substr(0, 43), "00001 03/16 2006/0234 12:34:56:78:90 <05>  ");
    EXPECT_TRUE(vc.ends_with(" 0500 ")) << vc;
    const std::string tf = row(pr, 1, 2, prog::rec::CPN_FRAME);
    EXPECT_EQ(tf.substr(37, 4), "<0a>");
    EXPECT_TRUE(tf.ends_with(" 0A00 ")) << tf;
}

TEST(ListingRow, ShortRecordPrintsZerosForWhatItLacks)
{
    // A record whose body ends before the annotations: nothing is read past it.
    pf::PacketRecord pr(prog::rec::APID_STS1, 3, 1, 32);
    pr.bytes.resize(prog::rec::OFF_BAND);
    pr.set_length(static_cast<std::uint32_t>(pr.bytes.size() - prog::rec::HDR_LEN));
    EXPECT_EQ(row(pr, 1, 0, prog::rec::CPN_PACKET),
              "00001 01/16 2006/0245 12:34:56:78:90   00 "
              "   0   0 0000000000   00 0000/0000 00:00:00:00 000000000000 00000000 0000 ");
}

} // namespace
