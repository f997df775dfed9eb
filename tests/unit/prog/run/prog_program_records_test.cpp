// Every program's record: what its help says it keeps and files agrees with
// what its run does (the run log kept, the archive kinds filed, the library
// generation).
#include "run/program.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "band_editions.h"
#include "edition.h"
#include "pass_program.h"
#include "settings.h"
#include "zak_programs.h"

namespace {

// Pairs a program's record with the one expectation the record cannot supply. The tests mostly
// check a program's help and footer text against the fields of the same info, while older_dialogue
// is set by hand in the table.
struct Case {
    prog::ProgramInfo info;
    bool older_dialogue;  // the band question of real (S-band default, 3 refused)
};

const std::vector<Case> &records()
{
    // Built on the first call and returned by reference afterwards, so separate calls to
    // records(), such as the begin() and end() pair in the last test, refer to the same vector.
    static const std::vector<Case> all{
        {prog::program_info("merge", merge::editions::principal), false},
        {prog::program_info("merge_brief", merge::editions::brief), false},
        {prog::program_info("merge_seg", merge::editions::seg), false},
        {prog::program_info("merge_hk", merge::editions::hk), false},
        {prog::program_info("merge_old", merge::editions::old), false},
        {prog::program_info("passfold", passfold::program), false},
        {prog::program_info("bandfold", bandfold::editions::first), false},
        {prog::program_info("bandfold_mid", bandfold::editions::mid), false},
        {prog::program_info("real", real::program), true},
    };
    return all;
}

// An exact, case-sensitive substring match: help that said "(append)" would not count as
// "(appended)".
bool has(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

TEST(ProgramRecords, HelpAgreesWithTheRunLogAndArchivesTheRunKeeps)
{
    for (const Case &c : records()) {
        const prog::ProgramInfo &p = c.info;
        // The loop runs the same checks for each program, so a failure needs the name to show
        // which one it belongs to.
        SCOPED_TRACE(std::string(p.name));
        const std::string_view env = p.help.environment;
        const bool kept = p.run_log != prog::RunLogKeeping::none;
        // Comparing two bools catches a mismatch either way: help that names the log when none is
        // kept, and a kept log the help leaves out. With RunLogKeeping::none, the two markers
        // below must both be absent as well.
        EXPECT_EQ(has(env, "ZAKN_LOG"), kept);
        EXPECT_EQ(has(env, "(appended)"), p.run_log == prog::RunLogKeeping::appended_with_summary);
        EXPECT_EQ(has(env, "(recreated)"), p.run_log == prog::RunLogKeeping::recreated_without_summary);
        EXPECT_EQ(has(p.help.what, "Keeps no run log"), !kept);
        EXPECT_EQ(has(env, "SBAND_ARCHIVE"), p.archives.sband);
        EXPECT_EQ(has(env, "XBAND_ARCHIVE"), p.archives.xband);
        EXPECT_EQ(has(env, "DUMP_ARCHIVE"), p.archives.dump);
        EXPECT_EQ(has(p.help.what, "older library generation"), p.generation == prog::Generation::older);
        // Checked against the table rather than the help text; only real is expected to have it
        // set.
        EXPECT_EQ(p.dialogue.band_s_default, c.older_dialogue);
    }
}

TEST(ProgramRecords, FooterNamesTheGenerationsEnvironmentAndTheReceiveStatus)
{
    for (const Case &c : records()) {
        const prog::ProgramInfo &p = c.info;
        SCOPED_TRACE(std::string(p.name));
        const std::string footer = prog::program_footer(p);
        EXPECT_EQ(has(footer, "(./SOCKFILE when unset)"), p.generation == prog::Generation::older);
        EXPECT_EQ(has(footer, "(3 is refused)"), p.dialogue.band_s_default);
        // An exit status keeps only its low eight bits, so a recv_error_status of -1 is looked for
        // as 255. Holding it in an int makes std::to_string give a number.
        const int status = static_cast<unsigned char>(p.recv_error_status);
        EXPECT_TRUE(has(footer, std::to_string(status) + " receive failed")) << footer;
    }
}

// The check goes from the build's list to the table and compares names only, so a table entry that
// the list lacks does not fail it.
TEST(ProgramRecords, EveryTelemetryProgramHasItsRecordHere)
{
    // A program declared in the build's list is checked here too: its
    // record is added to the table above with it.
    for (const station::TelemetryProgram &t : station::telemetry_programs)
        EXPECT_TRUE(std::any_of(records().begin(), records().end(),
                                [&](const Case &c) { return c.info.name == t.name; }))
            << t.name << " has no record in this test";
}

} // namespace
