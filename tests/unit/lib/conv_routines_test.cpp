// The code conversion routines: packed BCD and hexadecimal text, BCD to
// integer, date to day of the year, division with remainder.
#include "ZAK_all.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr unsigned char kUntouched = 0xEE;

using Text2Bytes = int (*)(const char *, unsigned char *, const int *, int *, const int *,
                           const int *);

struct TextCase {
    const char *name;
    Text2Bytes fn;
    std::string text;
    int ndig, spos, dpos;
    int result;
    std::vector<unsigned char> out; // the first bytes of the output afterwards
};

void PrintTo(const TextCase &c, std::ostream *os) { *os << c.name; }

class TextConversion : public testing::TestWithParam<TextCase> {};

TEST_P(TextConversion, WritesExactlyWhatItConverted)
{
    const TextCase &c = GetParam();
    // The text is copied without a terminator so that reading past ndig
    // characters would be caught by the address sanitizer.
    std::vector<char> text(c.text.begin(), c.text.end());
    std::array<unsigned char, 8> out;
    out.fill(kUntouched);
    int rc = 99;
    EXPECT_EQ(c.fn(text.data(), out.data(), &c.ndig, &rc, &c.spos, &c.dpos), c.result);
    EXPECT_EQ(rc, c.result);
    std::vector<unsigned char> want = c.out;
    want.resize(out.size(), kUntouched);
    EXPECT_EQ(std::vector<unsigned char>(out.begin(), out.end()), want);
}

constexpr unsigned char E = kUntouched;

INSTANTIATE_TEST_SUITE_P(
    Table, TextConversion,
    testing::Values(
        TextCase{"SingleDigitHighNibble", com_ascbcd_, "7", 1, 1, 1, 0, {0x70}},
        TextCase{"Year", com_ascbcd_, "2007", 4, 1, 1, 0, {0x20, 0x07}},
        TextCase{"OddCountLeftAligned", com_ascbcd_, "12345", 5, 1, 1, 0, {0x12, 0x34, 0x50}},
        TextCase{"FromPosition3", com_ascbcd_, "20070123", 6, 3, 1, 0, {0x07, 0x01, 0x23}},
        TextCase{"ToPosition3", com_ascbcd_, "2007", 4, 1, 3, 0, {E, E, 0x20, 0x07}},
        TextCase{"ReadsOnlyNdig", com_ascbcd_, "123", 3, 1, 1, 0, {0x12, 0x30}},
        // The right-most pair is converted first: a bad character there
        // writes nothing; one further left keeps what lies to its right.
        TextCase{"BadInLastPair", com_ascbcd_, "12a4", 4, 1, 1, -1, {}},
        TextCase{"BadInFirstPair", com_ascbcd_, "1a34", 4, 1, 1, -1, {E, 0x34}},
        TextCase{"BadBeforeOddDigit", com_ascbcd_, "123a5", 5, 1, 1, -1, {E, E, 0x50}},
        TextCase{"BadOddDigit", com_ascbcd_, "1234x", 5, 1, 1, -1, {}},
        TextCase{"HighBitIsNoDigit", com_ascbcd_, "1\xB2", 2, 1, 1, -1, {}},
        TextCase{"HexIsNoDecimal", com_ascbcd_, "0a", 2, 1, 1, -1, {}},
        TextCase{"NdigZero", com_ascbcd_, "12", 0, 1, 1, -1, {}},
        TextCase{"SposZero", com_ascbcd_, "12", 2, 0, 1, -1, {}},
        TextCase{"DposZero", com_ascbcd_, "12", 2, 1, 0, -1, {}},
        TextCase{"NdigNegative", com_ascbcd_, "12", -2, 1, 1, -1, {}},
        TextCase{"HexBothCases", com_aschex_, "0a1B2c3D4e5F", 12, 1, 1, 0,
                 {0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F}},
        TextCase{"HexOdd", com_aschex_, "F", 1, 1, 1, 0, {0xF0}},
        TextCase{"HexRejectsG", com_aschex_, "0g", 2, 1, 1, -1, {}},
        TextCase{"HexRejectsTab", com_aschex_, "\t0a1", 4, 1, 1, -1, {E, 0xA1}},
        TextCase{"HexPositionZero", com_aschex_, "ab", 2, 1, 0, -1, {}}),
    [](const testing::TestParamInfo<TextCase> &i) { return std::string(i.param.name); });

TEST(ComBcdbin, Table)
{
    struct Case {
        std::vector<unsigned char> bcd;
        int ndig, pos;
        int result, value;
    };
    const Case cases[] = {
        {{0x07, 0x01, 0x23}, 6, 1, 0, 70123},
        {{0x12, 0x34, 0x50}, 5, 1, 0, 12345},
        {{0x99, 0x12, 0x34}, 4, 2, 0, 1234},
        {{0x15}, 1, 1, 0, 1},          // the high nibble alone
        {{0x12, 0x3F}, 3, 1, 0, 123},  // the low nibble after an odd count is not read
        {{0x1A}, 2, 1, -1, -7},        // a nibble above 9
        {{0xA0}, 1, 1, -1, -7},        // also the odd trailing one
        {{0x12}, 0, 1, -1, -7},
        {{0x12}, 2, 0, -1, -7},
        {{0x21, 0x47, 0x48, 0x36, 0x47}, 10, 1, 0, INT_MAX},
        {{0x21, 0x47, 0x48, 0x36, 0x48}, 10, 1, -1, -7}, // does not fit an int
    };
    for (const Case &c : cases) {
        int value = -7;
        EXPECT_EQ(com_bcdbin_(c.bcd.data(), &value, &c.ndig, &c.pos), c.result)
            << testing::PrintToString(c.bcd) << " ndig " << c.ndig;
        EXPECT_EQ(value, c.value) << testing::PrintToString(c.bcd) << " ndig " << c.ndig;
    }
}

TEST(ComYmdtd, Table)
{
    struct Case {
        std::array<unsigned char, 3> yymmdd;
        int result, doy;
    };
    // In order: the February length is decided afresh by every call.
    const Case cases[] = {
        {{0x07, 0x01, 0x23}, 0, 23},
        {{0x07, 0x03, 0x01}, 0, 60},
        {{0x08, 0x03, 0x01}, 0, 61},
        {{0x08, 0x12, 0x31}, 0, 366},
        {{0x07, 0x12, 0x31}, 0, 365},
        {{0x08, 0x02, 0x29}, 0, 60},
        {{0x07, 0x02, 0x29}, -1, -7},
        {{0x00, 0x02, 0x29}, 0, 60},   // two-digit year 00 counts as a leap year
        {{0x07, 0x03, 0x00}, 0, 59},   // day 00: the days before March
        {{0x07, 0x04, 0x31}, -1, -7},
        {{0x07, 0x04, 0x30}, 0, 120},
        {{0x07, 0x13, 0x01}, -1, -7},  // month outside 1..12
        {{0x07, 0x00, 0x01}, -1, -7},
        {{0x07, 0x99, 0x01}, -1, -7},
        {{0x07, 0x0A, 0x01}, -1, -7},  // not a BCD digit
        {{0xF7, 0x01, 0x01}, -1, -7},
    };
    for (const Case &c : cases) {
        int doy = -7;
        EXPECT_EQ(com_ymdtd_(c.yymmdd.data(), &doy), c.result) << testing::PrintToString(c.yymmdd);
        EXPECT_EQ(doy, c.doy) << testing::PrintToString(c.yymmdd);
    }
}

TEST(ComDevid, Table)
{
    struct Case {
        int a, b, quot, rem;
    };
    const Case cases[] = {
        {70123, 10000, 7, 123},
        {123, 100, 1, 23},
        {-7, 2, -3, -1}, // toward zero; the remainder takes the sign of a
        {7, -2, -3, 1},
        {INT_MIN, -1, INT_MIN, 0},
        {5, 0, -7, -7},  // no result: outputs untouched
    };
    for (const Case &c : cases) {
        int quot = -7;
        int rem = -7;
        com_devid_(&c.a, &c.b, &quot, &rem);
        EXPECT_EQ(quot, c.quot) << c.a << " / " << c.b;
        EXPECT_EQ(rem, c.rem) << c.a << " % " << c.b;
    }
}

} // namespace
