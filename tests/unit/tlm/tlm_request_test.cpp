// The time field of the request control data and the checks of the texts and
// selectors that come before any request is built.
#include "internal/tlm_request.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

using zak::internal::BadText;

// The encoder packs decimal digits two to a byte: two bytes of year, two of day of the year, then
// hour, minute and second, with two zero bytes at the end. Month and day of month do not appear as
// such; they are turned into the day number.
TEST(TlmTimeField, Table)
{
    using Field = std::array<unsigned char, zak::internal::kTimeLen>;
    struct Case {
        const char *text;
        int result;
        Field field;
    };
    // No packed pair of decimal digits can be 0xEE, so a row expecting this value proves that a
    // refused text leaves the whole output as it was, with no partly written field.
    const Field untouched{0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    // Worked day numbers: 1 March 2007 is 31 + 28 + 1 = 60, packed as 00 60, while the same date
    // in 2008 gives 61; 31 December 2008 is 366, packed as 03 66.
    const Case cases[] = {
        {"20070123143005", 0, {0x20, 0x07, 0x00, 0x23, 0x14, 0x30, 0x05, 0x00, 0x00}},
        {"20080301000000", 0, {0x20, 0x08, 0x00, 0x61, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {"20070301000000", 0, {0x20, 0x07, 0x00, 0x60, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {"20081231235959", 0, {0x20, 0x08, 0x03, 0x66, 0x23, 0x59, 0x59, 0x00, 0x00}},
        {"20080229120000", 0, {0x20, 0x08, 0x00, 0x60, 0x12, 0x00, 0x00, 0x00, 0x00}},
        // Only the two-digit year decides leap years.
        {"21000229000000", 0, {0x21, 0x00, 0x00, 0x60, 0x00, 0x00, 0x00, 0x00, 0x00}},
        // Dates that do not exist, and characters that are not digits.
        {"20070229000000", -1, untouched},
        {"20071301000000", -1, untouched},
        {"20070001000000", -1, untouched},
        {"20070300000000", -1, untouched},
        {"20070431000000", -1, untouched},
        {"2007O123143005", -1, untouched},
        {"200701231430 5", -1, untouched},
        {"20070123-43005", -1, untouched},
    };
    for (const Case &c : cases) {
        // Refilled for each row, so bytes encoded by an earlier row cannot stand in for this one's
        // result.
        Field out = untouched;
        EXPECT_EQ(zak::internal::encode_time(c.text, out), c.result) << c.text;
        EXPECT_EQ(out, c.field) << c.text;
    }
}

// The flag picks which texts count: true looks at the pass number alone, which must be ten digits,
// and false looks at the two times, so a null pass number is then accepted. An empty end time is
// valid, but a null one is a fault.
TEST(TlmRequestTexts, Table)
{
    struct Case {
        bool by_pass;
        const char *start, *end, *passno;
        BadText result;
    };
    // A valid time, used wherever a row's fault must come from another argument.
    const char *const t = "20070123143005";
    const Case cases[] = {
        {false, t, t, nullptr, BadText::none},
        {false, t, "", nullptr, BadText::none},
        {true, nullptr, nullptr, "0123456789", BadText::none}, // times not read
        {true, "x", "y", "0123456789", BadText::none},
        {true, t, t, "012345678", BadText::passno},
        {true, t, t, "01234567890", BadText::passno},
        {true, t, t, "01234x6789", BadText::passno},
        {true, t, t, nullptr, BadText::passno},
        {false, "2007012314300", t, nullptr, BadText::start_time},
        {false, "200701231430050", t, nullptr, BadText::start_time},
        {false, nullptr, t, nullptr, BadText::start_time},
        {false, "2007012314300x", t, nullptr, BadText::start_time},
        {false, "20070229000000", t, nullptr, BadText::start_time},
        {false, t, "2007012314300", nullptr, BadText::end_time},
        {false, t, nullptr, nullptr, BadText::end_time},
        {false, t, "20071323000000", nullptr, BadText::end_time},
        // Lengths are checked before contents: a start with a letter and an
        // end of the wrong length is an end-time fault.
        {false, "2007012314300x", "1", nullptr, BadText::end_time},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(zak::internal::check_texts(c.by_pass, c.start, c.end, c.passno), c.result)
            << (c.start ? c.start : "null") << " / " << (c.end ? c.end : "null") << " / "
            << (c.passno ? c.passno : "null");
    }
}

TEST(TlmRequestSelectors, FitTheControlData)
{
    // Larger than the highest count below, 70, so the pointer covers every positive count tried.
    std::array<CPN_DATA, 80> sels{};
    // 44 + 7 x 66 = 506 bytes fit in 512; one more selector would need 513.
    EXPECT_EQ(zak::internal::max_selectors(zak::internal::kCurrentHeadLen), 66);
    EXPECT_EQ(zak::internal::max_selectors(zak::internal::kOlderRangeHeadLen), 69);
    struct Case {
        int count;
        bool null;
        std::size_t head;
        bool fits;
    };
    // Each head length is tried at its limit and one past it. A null pointer is accepted with
    // count 0 but refused with count 1.
    const Case cases[] = {
        {0, true, zak::internal::kCurrentHeadLen, true},
        {1, false, zak::internal::kCurrentHeadLen, true},
        {66, false, zak::internal::kCurrentHeadLen, true},
        {67, false, zak::internal::kCurrentHeadLen, false},
        {69, false, zak::internal::kOlderRangeHeadLen, true},
        {70, false, zak::internal::kOlderRangeHeadLen, false},
        {-1, false, zak::internal::kCurrentHeadLen, false},
        {1, true, zak::internal::kCurrentHeadLen, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(zak::internal::selectors_fit(c.count, c.null ? nullptr : sels.data(), c.head), c.fits)
            << c.count << " after " << c.head;
}

} // namespace
