// The after-pass state file: the documented fields, in their order, and a
// file replaced whole.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "process.h"
#include "state_file.h"

namespace {

after::AfterState example()
{
    after::AfterState s;
    s.pass = "20261218-1158-a1-S";
    s.key = "20261218-1158-a1-S";
    s.request = "/etc/zakn/passes/20261218-1158-a1-S.conf";
    s.antenna = 1;
    s.band = "S";
    s.start = "2026-12-18 11:58:00";
    s.end = "rest";
    s.state = "waiting";
    s.tries = 1;
    s.max_tries = 3;
    s.next_try = "2026-12-18 12:20:00";
    s.window_end = "2026-12-19 11:58:00";
    s.summary = "20261218-1158-a1-S: INCOMPLETE, 10 packets held, 2 missing; refill try 2 at 2026-12-18 12:20:00";
    s.updated = "2026-12-18 12:15:00";
    s.page = "pages/20261218-1158-a1-S.html";
    return s;
}

TEST(StateFile, TheFieldsInTheirOrder)
{
    const std::string text = after::state_text(example());
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(text.find('\n'), text.size() - 1);   // one line
    const auto j = nlohmann::ordered_json::parse(text);
    std::vector<std::string> keys;
    for (const auto &item : j.items())
        keys.push_back(item.key());
    const std::vector<std::string> want{"schema", "pass",  "key",        "request", "antenna", "band",
                                        "start",  "end",   "verdict",    "state",   "tries",   "max_tries",
                                        "next_try", "window_end", "summary", "updated", "page"};
    EXPECT_EQ(keys, want);
    EXPECT_EQ(j["schema"], 1);
    EXPECT_TRUE(j["verdict"].is_null());
    EXPECT_EQ(j["next_try"], "2026-12-18 12:20:00");
    EXPECT_EQ(j["antenna"], 1);
}

TEST(StateFile, TextFromOutsideNeverBreaksTheFile)
{
    auto s = example();
    s.summary = std::string("cut: \x1b[31m\xff\xfe \"quoted\"\n");
    const auto j = nlohmann::json::parse(after::state_text(s));
    EXPECT_NE(j["summary"].get<std::string>().find("\"quoted\""), std::string::npos);
}

TEST(StateFile, ReplacedWholeAndNothingLeftBeside)
{
    zt::TempDir dir;
    const std::string path = dir.file("p.json");
    zt::write_file(path, "an older state\n");
    std::string err;
    ASSERT_TRUE(after::write_state(path, example(), err)) << err;
    EXPECT_EQ(zt::read_file(path), after::state_text(example()));
    EXPECT_EQ(zt::list_dir(dir.path()), std::vector<std::string>{"p.json"});
    EXPECT_FALSE(after::write_state(dir.file("no-such-folder/p.json"), example(), err));
    EXPECT_NE(err.find("no-such-folder/p.json"), std::string::npos) << err;
}

} // namespace
