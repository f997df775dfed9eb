// --version of the tools and passcheck: the version line on standard output,
// status 0, nothing else done; --help names it. (The programs' own --help
// and --version are tested in program_info_test.cpp.)
#include "process.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class ToolVersion : public testing::TestWithParam<std::string> {};

TEST_P(ToolVersion, VersionLineAndHelpNamesIt)
{
    const std::string tool = GetParam();
    const zt::Result version = zt::run(zt::bin(tool), {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.err, "");
    EXPECT_EQ(version.out, tool + " 1.0.0\n");

    const zt::Result help = zt::run(zt::bin(tool), {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--version"), std::string::npos) << help.out;
}

INSTANTIATE_TEST_SUITE_P(Tools, ToolVersion, testing::Values("passcheck", "tovane_sim", "gaugeview_sink"),
                         [](const testing::TestParamInfo<std::string> &i) { return i.param; });

// A misspelt --version is still a usage error (status 2, passcheck 2 too).
TEST(ToolVersion, NearMissIsAUsageError)
{
    for (const char *tool : {"passcheck", "tovane_sim", "gaugeview_sink"}) {
        const zt::Result r = zt::run(zt::bin(tool), {"--versions"});
        EXPECT_EQ(r.status, 2) << tool;
        EXPECT_EQ(r.out.find("1.0.0"), std::string::npos) << tool;
    }
}

// What the programs read from the environment never comes from whoever runs
// the tests: with all of it set in this test process, merge still reports
// an unset TLMPATH and files nowhere.
TEST(TestEnvironment, ProgramVariablesAreNotPassedOn)
{
    for (const char *name : {"TLMPATH", "ZAKN_LOG", "SBAND_ARCHIVE", "XBAND_ARCHIVE", "DUMP_ARCHIVE", "TIME0", "TIME1"})
        ASSERT_EQ(::setenv(name, "/nonexistent/from-the-caller/", 1), 0);
    zt::Options opt;
    opt.stdin_text = "1\n1\nx\n";
    const zt::Result r = zt::run(zt::bin("merge"), {}, opt);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.err.starts_with("TLMPATH = \n")) << r.err;
    EXPECT_EQ(r.err.find("from-the-caller"), std::string::npos) << r.err;

    // A test that sets one explicitly still gets it.
    opt.env["TLMPATH"] = "/set/by/the/test";
    const zt::Result set = zt::run(zt::bin("merge"), {}, opt);
    EXPECT_TRUE(set.err.starts_with("TLMPATH = /set/by/the/test\n")) << set.err;
}

} // namespace
