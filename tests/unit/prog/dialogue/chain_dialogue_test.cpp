// The dialogue answers that the chain helper lays out (zt::dialogue_text)
// read back by the programs' own dialogue into the request intended, with
// no answer left over: a run in a test asks what the test meant to ask.
#include "chain.h"
#include "dialogue/dialogue.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// One set of answers and the request it must produce. Only the first sel_count entries of sel are
// compared, so a one-selector case may leave the second zero.
struct Case {
    const char *name;
    zt::Dialogue d;
    int band, cpn_type, sel_count;
    std::string start, end;
    std::array<CPN_DATA, 2> sel{};
};

// Selectors are compared as hex text, so that a failed check prints readable bytes: sts gives "3f
// 01 | 07 ff 05 c4".
std::string bytes(const CPN_DATA &c)
{
    char b[64];
    std::snprintf(b, sizeof b, "%02x %02x | %02x %02x %02x %02x", c.vc_ch[0], c.vc_ch[1], c.pc_id[0], c.pc_id[1],
                  c.pc_id[2], c.pc_id[3]);
    return b;
}

TEST(ChainDialogue, AnswersLandWhereIntended)
{
    const CPN_DATA zero{};
    // vc_ch holds the VCID mask, then the VCID; pc_id holds the APID mask, then the APID, high
    // byte first: 2047 and 0x5C4 become 07 FF 05 C4.
    const CPN_DATA sts{{63, 1}, {0x07, 0xFF, 0x05, 0xC4}};
    const CPN_DATA dump{{63, 3}, {0x07, 0xF0, 0x03, 0x20}};
    const CPN_DATA vc4{{63, 4}, {0, 0, 0, 0}};
    // In the current dialogue service "0" still gives cpn_type 1, but with two selectors; the
    // usual packet service leaves its one selector zero, where the older dialogue fills it from
    // the answers.
    const Case cases[] = {
        {"usual", {}, 64, 1, 1, "20060902123456", "20060902130000", {zero, zero}},
        {"two packets, all bands",
         {.band = "3", .service = "0", .sel1 = {0x5C4, 2047, 1, 63}, .sel2 = {0x320, 0x7F0, 3, 63}},
         241, 1, 2, "20060902123456", "20060902130000", {sts, dump}},
        {"virtual channel, open-ended", {.band = "2", .end = " ", .service = "2", .sel1 = {0, 0, 4, 63}},
         128, 2, 1, "20060902123456", "", {vc4, zero}},
        {"default times, frames", {.start = "", .end = "", .service = "3", .sel1 = {0, 0, 4, 63}},
         64, 8, 1, "20010827100900", "20010827113200", {vc4, zero}},
        {"older, whole packet selector", {.sel1 = {0x5C4, 2047, 1, 63}, .older = true},
         64, 1, 1, "20060902123456", "20060902130000", {sts, zero}},
        {"older, open-ended, virtual channel", {.end = " ", .service = "2", .sel1 = {0, 0, 4, 63}, .older = true},
         64, 2, 1, "20060902123456", "", {vc4, zero}},
    };
    for (const auto &c : cases) {
        const std::string text = zt::dialogue_text(c.d);
        // The stream reads straight from text's buffer, so text must outlive it; mode "r" never
        // writes there, which makes the const_cast harmless.
        std::FILE *in = fmemopen(const_cast<char *>(text.data()), text.size(), "r");
        std::FILE *out = std::fopen("/dev/null", "w");
        ASSERT_NE(in, nullptr);
        ASSERT_NE(out, nullptr);
        prog::Request req;
        auto outcome = prog::ask_request(c.d.older ? prog::dialogue_older : prog::dialogue_current, in, out, req);
        EXPECT_EQ(outcome, prog::DialogueOutcome::ok) << c.name;
        // Read before the stream is closed: a character still there would mean the dialogue asked
        // fewer questions than the helper answered.
        EXPECT_EQ(std::fgetc(in), EOF) << c.name << ": answers left over";
        std::fclose(in);
        std::fclose(out);
        EXPECT_EQ(req.band, c.band) << c.name;
        // No case sets the antenna, so this checks the helper's default answer.
        EXPECT_EQ(req.ant, 1) << c.name;
        EXPECT_EQ(req.start_tim.text(), c.start) << c.name;
        EXPECT_EQ(req.end_tim.text(), c.end) << c.name;
        EXPECT_EQ(req.cpn_type, c.cpn_type) << c.name;
        EXPECT_EQ(req.sel_count, c.sel_count) << c.name;
        for (int i = 0; i < c.sel_count; ++i)
            EXPECT_EQ(bytes(req.selectors[static_cast<std::size_t>(i)]), bytes(c.sel[static_cast<std::size_t>(i)]))
                << c.name << " selector " << i;
    }
}

} // namespace
