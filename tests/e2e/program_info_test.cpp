// --help and --version of the programs: CLI11's help, in the style of the
// tools' help (what the program does, "Usage:", the options by group, then
// the dialogue, the environment, the files and the exit statuses), and the
// version line, both before the program connects to anything (nothing
// reaches standard error, where the start-up writes its first line). An
// argument that is no option of the program is refused with the dialogue's
// input-error status before anything starts. dumpview takes any other one
// argument as a file name.
#include "process.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zak_programs.h"

namespace {

// The telemetry programs: every one of them has the dialogue.
std::vector<std::string> dialogue_programs()
{
    std::vector<std::string> names;
    for (const station::TelemetryProgram &p : station::telemetry_programs)
        names.emplace_back(p.name);
    return names;
}
const std::vector<std::string> kDialoguePrograms = dialogue_programs();

class ProgramInfo : public testing::TestWithParam<std::string> {};

TEST_P(ProgramInfo, HelpAndVersionBeforeAnything)
{
    const std::string p = GetParam();
    const zt::Result help = zt::run(zt::bin(p), {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_NE(help.out.find("\n\nUsage: " + p + " [OPTIONS]\n\nOptions:\n  --help "), std::string::npos) << help.out;
    for (const char *part :
         {"--version", "--request FILE", "--dry-run", "Request (instead of the dialogue):\n", "--band S|X", "--antenna N",
          "--start YYYYMMDDhhmmss|now", "--end YYYYMMDDhhmmss|+N|rest", "--service 0|1|2|3", "--apid1 N", "--apid-mask1 N",
          "--vcid1 N", "--vcid-mask1 N", "--apid2 N", "--apid-mask2 N", "--vcid2 N", "--vcid-mask2 N",
          "Paths (override the environment):\n", "--tlmpath FILE", "--zakn-log DIR", "--sband-archive DIR",
          "--xband-archive DIR", "--dump-archive DIR", "dialogue", "Telemetry band", "Start Time", "CPN service",
          "Environment:", "TLMPATH", "TIME0", "Files:", "Exit status: "})
        EXPECT_NE(help.out.find(part), std::string::npos) << p << ": " << part;
    // real refuses band 3 and takes Enter for S-band; the others take both
    // for all bands.
    const std::string band = p == "real" ? "  Telemetry band   1 or Enter S-band, 2 X-band (3 is refused)\n"
                                         : "  Telemetry band   1 S-band, 2 X-band, 3 or Enter all bands\n";
    EXPECT_NE(help.out.find(band), std::string::npos) << help.out;
    // No line runs past 80 columns.
    for (const std::string &line : zt::split_lines(help.out))
        EXPECT_LE(line.size(), 80u) << p << ": " << line;

    const zt::Result version = zt::run(zt::bin(p), {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.err, "");
    EXPECT_EQ(version.out, p + " 1.0.0\n");
}

// Anything that is not an option of the program: one line, status 252 (the
// dialogue's input error), nothing started.
TEST_P(ProgramInfo, OtherArgumentsRefused)
{
    const std::string p = GetParam();
    for (const auto &[arg, what] : std::vector<std::pair<std::string, std::string>>{
             {"-h", "unknown option -h"}, {"--helpme", "unknown option --helpme"}, {"help", "unexpected argument help"}}) {
        zt::Options opt;
        opt.stdin_text = "1\n1\nx\n";
        const zt::Result r = zt::run(zt::bin(p), {arg}, opt);
        EXPECT_EQ(r.status, 252) << p << " " << arg;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, p + ": " + what + " (see " + p + " --help)\n");
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramInfo, testing::ValuesIn(kDialoguePrograms),
                         [](const testing::TestParamInfo<std::string> &i) { return i.param; });

TEST(DumpviewArgument, HelpVersionAndFileNames)
{
    const zt::Result help = zt::run(zt::bin("dumpview"), {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("\n\nUsage: dumpview [OPTIONS] FILE\n"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("Exit status: "), std::string::npos);
    const zt::Result version = zt::run(zt::bin("dumpview"), {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "dumpview 1.0.0\n");
    // Any other one argument is a file name; two arguments make an empty one.
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"./--help"}, {"-h"}, {"--help", "--version"}}) {
        const zt::Result r = zt::run(zt::bin("dumpview"), args);
        EXPECT_EQ(r.status, 1) << args[0];
        EXPECT_EQ(r.out.find("Usage:"), std::string::npos);
    }
}

} // namespace
