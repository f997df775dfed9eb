// The operator's request dialogue: answers, defaults, bounds, refusals.
#include "dialogue/dialogue.h"

#include <gtest/gtest.h>

#include "prog_fixture.h"

namespace {

using prog::DialogueOutcome;

struct Asked {
    DialogueOutcome outcome;
    prog::Request req;
    std::string prompts;
    std::string rest;  // input left unread
};

Asked ask(const std::string &input, const prog::DialogueSettings &s = prog::dialogue_current)
{
    std::FILE *in = pf::input(input);
    std::FILE *out = std::tmpfile();
    Asked a;
    a.outcome = prog::ask_request(s, in, out, a.req);
    a.prompts = pf::contents(out);
    int c;
    while ((c = std::getc(in)) != EOF)
        a.rest.push_back(static_cast<char>(c));
    std::fclose(in);
    std::fclose(out);
    return a;
}

TEST(Dialogue, DefaultsPromptsAndTheExtraEnter)
{
    // Empty band, default start (then the thrown-away line), default end,
    // empty service (packet), the unused VCID mask answer.
    Asked a = ask("\n7\n\n\n\n\n63\nleft\n");
    ASSERT_EQ(a.outcome, DialogueOutcome::ok);
    EXPECT_EQ(a.req.band, 241);
    EXPECT_EQ(a.req.ant, 7);
    EXPECT_EQ(a.req.start_tim.text(), "20010827100900");
    EXPECT_EQ(a.req.end_tim.text(), "20010827113200");
    EXPECT_EQ(a.req.cpn_type, 1);
    EXPECT_EQ(a.req.sel_count, 1);
    EXPECT_EQ(a.rest, "left\n");
    EXPECT_EQ(a.prompts,
              "Telemetry band (1:S-BAND(*) 2:X-BAND 3:Allband)\n  ====> "
              "Antenna number\n  ====> "
              "Start Time\n       [YYYYMMDDhhmmss](*20010827100900)\n  ====> DEFAULT START TIME\n"
              "End Time\n       [YYYYMMDDhhmmss](*20010827113200)\n  ====> DEFAULT END TIME\n"
              "CPN service (0:two packets 1:packet(*) 2:virtual channel 3:transfer frame) \n"
              "  ====> VCID mask ( 0x3f => 63 )\n  ====> ");
    EXPECT_EQ(prog::request_summary(a.req),
              "ZAK_tlm_open: sat 33, mode 2, type 2, ant 7, band 241, cpntype 1, vc [0,0], "
              "pc [0,0,0,0]\n");
}

TEST(Dialogue, FullTimesBlankEndAndVirtualChannel)
{
    // A fourteen-character start time leaves its newline for the thrown-away
    // read; a blank end time is an open-ended request; VCID 300 keeps 44.
    Asked a = ask("1\n  12abc\n20060902123456\n \n2\n300\n63\n");
    ASSERT_EQ(a.outcome, DialogueOutcome::ok);
    EXPECT_EQ(a.req.band, 64);
    EXPECT_EQ(a.req.ant, 12);
    EXPECT_EQ(a.req.start_tim.text(), "20060902123456");
    EXPECT_EQ(a.req.end_tim.text(), "");
    EXPECT_EQ(a.req.cpn_type, 2);
    EXPECT_EQ(a.req.sel_count, 1);
    EXPECT_EQ(a.rest, "");
    EXPECT_EQ(prog::request_summary(a.req),
              "ZAK_tlm_open: sat 33, mode 2, type 2, ant 12, band 64, cpntype 2, vc [63,44], "
              "pc [0,0,0,0]\n");
}

TEST(Dialogue, FourteenCharacterEndTimeAnswersTheServiceQuestion)
{
    // The end time's newline is the service answer (packet); the next line
    // answers the VCID mask question and is not used.
    Asked a = ask("3\n1\n20060902123456\n20060902130000\n2\n5\n");
    ASSERT_EQ(a.outcome, DialogueOutcome::ok);
    EXPECT_EQ(a.req.end_tim.text(), "20060902130000");
    EXPECT_EQ(a.req.cpn_type, 1);
    EXPECT_EQ(a.req.sel_count, 1);
    EXPECT_EQ(a.rest, "5\n");
    EXPECT_EQ(prog::request_summary(a.req),
              "ZAK_tlm_open: sat 33, mode 2, type 2, ant 1, band 241, cpntype 1, vc [0,0], "
              "pc [0,0,0,0]\n");
}

TEST(Dialogue, TwoPacketSelectorsInTheOrderEntered)
{
    Asked a = ask("2\n1\n\n\n\n0\n2047\n2047\n1\n63\n1476\n2047\n300\n63\n");
    ASSERT_EQ(a.outcome, DialogueOutcome::ok);
    EXPECT_EQ(a.req.band, 128);
    EXPECT_EQ(a.req.cpn_type, 1);
    EXPECT_EQ(a.req.sel_count, 2);
    const CPN_DATA &s1 = a.req.selectors[0];
    EXPECT_EQ(std::vector<int>({s1.vc_ch[0], s1.vc_ch[1], s1.pc_id[0], s1.pc_id[1], s1.pc_id[2],
                                s1.pc_id[3]}),
              std::vector<int>({63, 1, 7, 255, 7, 255}));
    // the summary shows the second selector
    EXPECT_EQ(prog::request_summary(a.req),
              "ZAK_tlm_open: sat 33, mode 2, type 2, ant 1, band 128, cpntype 1, vc [63,44], "
              "pc [7,255,5,196]\n");
    EXPECT_NE(a.prompts.find("No.1 APID (Binary)\n  ====> No.1 APID mask ( 0x7ff => 2047 )\n"
                             "  ====> No.1 VCID (Binary)\n  ====> No.1 VCID mask ( 0x3f => 63 )\n"
                             "  ====> No.2 APID (Binary)\n"),
              std::string::npos);
}

struct Case {
    const char *input;
    DialogueOutcome outcome;
};

TEST(Dialogue, BoundsQuitAndRefusals)
{
    using enum DialogueOutcome;
    const Case cases[] = {
        // upper bounds of month-day and time of day, start and end
        {"1\n1\n20061231235959\n20061231235959\n\n63\n", ok},
        {"1\n1\n20060000000000\n\n\n\n63\n", ok},
        {"1\n1\n20061232000000\n", input_error},
        {"1\n1\n20061300000000\n", input_error},
        {"1\n1\n20060101235960\n", input_error},
        {"1\n1\n20060101240000\n", input_error},
        {"1\n1\n\n\n20061232000000\n", input_error},
        {"1\n1\n\n\n20060101240000\n", input_error},
        // a shorter start time passes the bounds (its newline is smaller)
        {"1\n1\n2006\nthrown\n\n\n63\n", ok},
        // typed separators pass too (they never name a file); a high byte
        // is past every bound
        {"1\n1\n2006/../1234\nthrown\n\n\n63\n", ok},
        {"1\n1\n20060101\xff" "00000\n", input_error},
        {"1\n1\n\n\n2006\x80" "1010000\n", input_error},
        // "x" as a time
        {"1\n1\nx\n", quit},
        {"1\n1\n\n\nx\n", quit},
        // refused menu answers
        {"4\n", input_error},
        {"0\n", input_error},
        {"1\n1\n\n\n\n4\n", input_error},
        // input ending during the dialogue
        {"", input_error},
        {"1\n", input_error},
        {"1\n1\n20060902123456", input_error},
        {"1\n1\n\n\n\n0\n1\n", input_error},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(ask(c.input).outcome, c.outcome);
    }
}

TEST(Dialogue, OlderProgramDifferences)
{
    using enum DialogueOutcome;
    const auto &older = prog::dialogue_older;
    // An empty band is S-band; "3" is refused.
    EXPECT_EQ(ask("3\n", older).outcome, input_error);
    // A line is thrown away after the end time too, and the packet service
    // asks the whole selector.
    Asked a = ask("\n4\n20060902123456\n20060902130000\n1\n1476\n2047\n1\n63\n", older);
    ASSERT_EQ(a.outcome, ok);
    EXPECT_EQ(a.req.band, 64);
    EXPECT_EQ(a.req.cpn_type, 1);
    EXPECT_EQ(a.req.sel_count, 1);
    EXPECT_EQ(a.rest, "");
    EXPECT_EQ(prog::request_summary(a.req),
              "ZAK_tlm_open: sat 33, mode 2, type 2, ant 4, band 64, cpntype 1, vc [63,1], "
              "pc [7,255,5,196]\n");
    EXPECT_NE(a.prompts.find("CPN service (0:two packets 1:packet(*) 2:virtual channel 3:transfer "
                             "frame) \n  ====> APID (Binary)\n  ====> APID mask ( 0x7ff => 2047 )\n"
                             "  ====> VCID (Binary)\n  ====> VCID mask ( 0x3f => 63 )\n  ====> "),
              std::string::npos);
}

} // namespace
