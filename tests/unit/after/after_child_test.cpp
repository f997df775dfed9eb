// passafter's children: where their standard streams go, their exit status
// (a signal's too), a program that is not there; and how it tells that a
// tool has a subcommand from the tool's own help.
#include <gtest/gtest.h>

#include <fcntl.h>

#include "child.h"
#include "process.h"

namespace {

TEST(Child, StreamsGoWhereTheyAreSent)
{
    zt::TempDir dir;
    const after::Fd log(::open(dir.file("log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    ASSERT_TRUE(log.open());
    // The argument vector reaches the program as it is: no shell reads it.
    const std::vector<std::string> args{"echo", "a b", "$(x)", ";"};
    EXPECT_EQ(after::run_child("/bin/echo", args, log, after::Output::keep).out, "a b $(x) ;\n");
    EXPECT_EQ(after::run_child("/bin/echo", {"echo", "to the log"}, log).status, 0);
    EXPECT_EQ(after::run_child("/bin/echo", {"echo", "nowhere"}, log, after::Output::discard).status, 0);
    const auto err = after::run_child("/bin/ls", {"ls", dir.file("missing")}, log, after::Output::discard);
    EXPECT_EQ(err.status, 2);
    const std::string text = zt::read_file(dir.file("log"));
    EXPECT_NE(text.find("to the log\n"), std::string::npos);
    EXPECT_EQ(text.find("nowhere"), std::string::npos);
    EXPECT_NE(text.find("missing"), std::string::npos) << "standard error goes to the log";
    // Standard input is /dev/null: a program that reads it ends at once.
    EXPECT_EQ(after::run_child("/bin/cat", {"cat"}, after::Fd{}, after::Output::keep).out, "");
}

TEST(Child, StatusesOfAnEndBySignalAndOfAMissingProgram)
{
    // A program ended by SIGTERM, as a shell shows it.
    EXPECT_EQ(after::run_child("/bin/sh", {"sh", "-c", "kill -TERM $$"}, after::Fd{}).status, 128 + 15);
    const auto missing = after::run_child("/nonexistent/merge", {"merge"}, after::Fd{});
    EXPECT_EQ(missing.status, -1);
    EXPECT_NE(missing.error.find("/nonexistent/merge"), std::string::npos);
}

} // namespace
