// --help and --version of the dialogue programs: answered as the only
// argument, before the program connects to anything (nothing reaches
// standard error, where the start-up writes its first line); any other
// command line runs the program as ever. dumpview takes its one argument as
// a file name, always.
#include "process.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::vector<std::string> kDialoguePrograms{"merge",    "merge_brief", "merge_seg",    "merge_hk", "merge_old",
                                                 "passfold", "bandfold",    "bandfold_mid", "real"};

class ProgramInfo : public testing::TestWithParam<std::string> {};

TEST_P(ProgramInfo, HelpAndVersionBeforeAnything)
{
    const std::string p = GetParam();
    const zt::Result help = zt::run(zt::bin(p), {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_TRUE(help.out.starts_with("Usage: " + p + " [--help | --version]\n\n")) << help.out;
    for (const char *part : {"Dialogue", "Telemetry band", "Start Time", "CPN service", "Environment:", "TLMPATH",
                             "TIME0", "Files:", "Exit status: "})
        EXPECT_NE(help.out.find(part), std::string::npos) << p << ": " << part;
    // real refuses band 3 and takes Enter for S-band; the others take both
    // for all bands.
    const std::string band = p == "real" ? "  Telemetry band   1 or Enter S-band, 2 X-band (3 is refused)\n"
                                         : "  Telemetry band   1 S-band, 2 X-band, 3 or Enter all bands\n";
    EXPECT_NE(help.out.find(band), std::string::npos) << help.out;

    const zt::Result version = zt::run(zt::bin(p), {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.err, "");
    EXPECT_EQ(version.out, p + " 1.0.0\n");
}

// Anything else is not looked at: the program starts up and asks its
// dialogue; "x" as the start time ends it with status 0.
TEST_P(ProgramInfo, OtherArgumentsRunTheDialogue)
{
    const std::string p = GetParam();
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"--help", "--version"}, {"-h"}, {"--helpme"}, {"help"}}) {
        zt::Options opt;
        opt.stdin_text = "1\n1\nx\n";
        const zt::Result r = zt::run(zt::bin(p), args, opt);
        EXPECT_EQ(r.status, 0) << p << " " << args[0];
        EXPECT_TRUE(r.err.starts_with("TLMPATH = ")) << p << " " << args[0] << ": " << r.err;
        EXPECT_EQ(r.out.find("Usage:"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramInfo, testing::ValuesIn(kDialoguePrograms),
                         [](const testing::TestParamInfo<std::string> &i) { return i.param; });

TEST(DumpviewArgument, HelpIsAFileName)
{
    const zt::Result r = zt::run(zt::bin("dumpview"), {"--help"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.find("Usage:"), std::string::npos);
}

} // namespace
