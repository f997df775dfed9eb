// The older generation's telemetry open: a code of its own for every refusal,
// "./SOCKFILE" when TLMPATH is not set, and no log at all.
#include "tlm_peer.h"

#include "ZAK_all.h"
#include "open_pause.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

// The open's two-second pause goes through the clock seam: nothing here sleeps.
const openpause::OpenPauseSkipped skip_open_pause;

const CPN_DATA kSel{{0xFF, 0x05}, {0x07, 0xFF, 0x05, 0xC4}};

// The arguments of one open, as the programs pass them by default.
struct Args {
    int req_type = 2;
    int sel_kind = 2;
    int sat = 33;
    int ant = 3;
    int band = 64;
    int cpn_type = 1;
    std::vector<CPN_DATA> sels{kSel};
    std::optional<int> sel_count; // unset: the size of sels
    bool null_selectors = false;
    int max_records = 16;
    const char *start = "20070123143005";
    const char *end = "";
    const char *passno = "not read";

    int open() const
    {
        return ZAK_tlm_open(req_type, sel_kind, sat, ant, band, cpn_type,
                            sel_count.value_or(static_cast<int>(sels.size())),
                            null_selectors ? nullptr : sels.data(), max_records, start, end, passno);
    }
};

enum class Env { unset, missing, content };

struct Case {
    const char *name;
    std::function<void(Args &)> change;
    int result;
    Env env = Env::content;
    const char *content = "2 5000 0a1b2c3d4e5f 0F0E0D0C0B0A 127.0.0.1\n";
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

class OldTlmOpenRefuses : public testing::TestWithParam<Case> {};

TEST_P(OldTlmOpenRefuses, WithItsOwnCode)
{
    const Case &c = GetParam();
    // Run in a fresh directory, which has no "./SOCKFILE".
    zt::TempDir dir;
    std::string here(4096, '\0');
    ASSERT_NE(getcwd(here.data(), here.size()), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    switch (c.env) {
    case Env::unset: unsetenv("TLMPATH"); break;
    case Env::missing: setenv("TLMPATH", dir.file("absent").c_str(), 1); break;
    case Env::content:
        zt::write_file(dir.file("tlmenv"), c.content);
        setenv("TLMPATH", dir.file("tlmenv").c_str(), 1);
        break;
    }
    Args a;
    c.change(a);
    tlm = ZAK_TLM{99, 98, 0};
    std::snprintf(msgbuf, sizeof msgbuf, "%s", "untouched");
    EXPECT_EQ(a.open(), c.result);
    EXPECT_STREQ(msgbuf, "untouched");
    // Argument checks come before tlm is cleared; the record count and the
    // definition file after.
    const bool cleared = c.result == -10109 || c.result <= -10200;
    EXPECT_EQ(tlm.mode, cleared ? 0 : 98);
    EXPECT_EQ(tlm.max_records, cleared ? (c.result == -10109 ? 0 : 16) : 99);
    EXPECT_EQ(chdir(here.c_str()), 0);
}

auto no_change = [](Args &) {};
const char *const kUnknownHost = "2 5000 0a1b2c3d4e5f 0F0E0D0C0B0A no-such-host.invalid\n";

INSTANTIATE_TEST_SUITE_P(
    Table, OldTlmOpenRefuses,
    testing::Values(
        Case{"Type3", [](Args &a) { a.req_type = 3; }, -10101},
        Case{"Type0", [](Args &a) { a.req_type = 0; }, -10101},
        Case{"Type2Kind3", [](Args &a) { a.sel_kind = 3; }, -10102},
        Case{"Service3", [](Args &a) { a.cpn_type = 3; }, -10106},
        Case{"SelCountNegative", [](Args &a) { a.sel_count = -1; }, -10107},
        Case{"SeventySelectors", [](Args &a) { a.sels.assign(70, kSel); }, -10107},
        Case{"SelectorsNull", [](Args &a) { a.null_selectors = true; }, -10108},
        Case{"TwentyOneRecords", [](Args &a) { a.max_records = 21; }, -10109},
        Case{"Start13", [](Args &a) { a.start = "2007012314300"; }, -10110},
        Case{"StartLetter", [](Args &a) { a.start = "2007012314300x"; }, -10110},
        Case{"StartFeb30", [](Args &a) { a.start = "20080230000000"; }, -10110},
        Case{"End13", [](Args &a) { a.end = "2007012314300"; }, -10111},
        Case{"EndMonth0", [](Args &a) { a.end = "20070023143005"; }, -10111},
        Case{"Passno11", [](Args &a) { a.sel_kind = 1; a.passno = "01234567890"; }, -10112},
        Case{"PassnoLetter", [](Args &a) { a.sel_kind = 1; a.passno = "012345678x"; }, -10112},
        // Type 1 carries no times: they are not checked.
        Case{"Type1NoSockfile", [](Args &a) { a.req_type = 1; a.start = "x"; }, -10202, Env::unset},
        Case{"NoSockfile", no_change, -10202, Env::unset},
        Case{"MissingFile", no_change, -10202, Env::missing},
        Case{"UnknownHost", no_change, -10203, Env::content, kUnknownHost},
        Case{"NoLineForType", no_change, -10202, Env::content, "1 5000 0a1b2c3d4e5f 0F0E0D0C0B0A 127.0.0.1\n"},
        Case{"BadIdentifier", no_change, -10202, Env::content, "2 5000 0a1b2c 0F0E0D0C0B0A 127.0.0.1\n"}),
    [](const testing::TestParamInfo<Case> &i) { return std::string(i.param.name); });

} // namespace
