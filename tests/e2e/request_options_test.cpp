// The request as options and as a request file: every kind of question with
// good and bad values, --dry-run, a whole pass from a request file with no
// terminal, and runs without options unchanged.
#include "whole_run.h"

#include <filesystem>
#include <functional>
#include <map>

#include <sys/stat.h>

namespace {

const std::vector<std::string> kVariables{"TLMPATH", "ZAKN_LOG", "SBAND_ARCHIVE", "XBAND_ARCHIVE", "DUMP_ARCHIVE"};

// A working folder with the four directories and a definition file naming
// a port where nothing listens, and none of the path variables set: only
// the command line and the request file (pass.conf) say anything.
struct Scratch {
    zt::TempDir dir;
    const std::vector<std::string> dirs{"sband", "xband", "dump", "log"};

    Scratch()
    {
        for (const auto &d : dirs)
            std::filesystem::create_directory(dir.file(d));
        zt::write_file(dir.file("tlmpath"), "2 1 010203040506 0a0b0c0d0e0f 127.0.0.1\n");
    }
    zt::Result run(const std::string &program, const std::vector<std::string> &args, const std::string &file = {},
                   const std::string &stdin_text = {}, const std::map<std::string, std::string> &env = {}) const
    {
        if (!file.empty())
            zt::write_file(dir.file("pass.conf"), file);
        zt::Options o;
        o.cwd = dir.path();
        o.unset_env = kVariables;
        o.env = {{"TIME0", "5"}, {"TIME1", "5"}};
        for (const auto &[name, value] : env) {
            o.env[name] = value;
            std::erase(o.unset_env, name);
        }
        o.stdin_text = stdin_text;
        return zt::run(zt::bin(program), args, o);
    }
    // Nothing but what the test put there.
    std::vector<std::string> created() const
    {
        std::vector<std::string> extra;
        for (const auto &name : zt::list_dir(dir.path()))
            if (name != "tlmpath" && name != "pass.conf" && std::find(dirs.begin(), dirs.end(), name) == dirs.end())
                extra.push_back(name);
        for (const auto &d : dirs)
            for (const auto &name : zt::list_dir(dir.file(d)))
                extra.push_back(d + "/" + name);
        return extra;
    }
};

std::vector<std::string> args_of(std::initializer_list<const char *> more)
{
    std::vector<std::string> a{"--band", "all", "--antenna", "1", "--start", "20060902120000", "--end", "rest"};
    a.insert(a.end(), more.begin(), more.end());
    return a;
}

struct Bad {
    const char *name;
    const char *program;
    std::vector<std::string> args;
    std::string file;  // pass.conf, when not empty
    std::string err;   // the one line on standard error
};

void PrintTo(const Bad &b, std::ostream *os)
{
    *os << b.name;
}

class RequestRefused : public testing::TestWithParam<Bad> {};

// One line naming the option (and the file and line) and what it takes, the
// dialogue's input-error status, nothing connected (the start-up's first
// line never comes), nothing created.
TEST_P(RequestRefused, OneLineAndInputErrorStatus)
{
    const Bad &b = GetParam();
    Scratch s;
    const zt::Result r = s.run(b.program, b.args, b.file);
    EXPECT_EQ(r.status, 252);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, b.err + "\n");
    EXPECT_EQ(s.created(), std::vector<std::string>{});
}

const std::string kBand = "expected S, X or all (or 1, 2, 3)";
const std::string kStart = "expected a date and time, YYYYMMDDhhmmss, now, or today hh:mm[:ss] (UTC)";
const std::string kEnd =
    "expected YYYYMMDDhhmmss not before the start, +N, +Ns, +Nmin or +Nh after the start, or rest";
const std::string kDir = "expected an existing directory that can be written";
const std::string kRequestFile = "band = all\nantenna = 1\nstart = 20060902120000\nend = rest\n";

// `count` keys of five characters, each on a line of its own (flags), and
// the first once more.
std::string many_keys(int count)
{
    std::string text;
    const auto key = [](int n) {
        std::string k = "k0000";
        for (std::size_t i = 4; i > 0; --i, n /= 36)
            k[i] = "0123456789abcdefghijklmnopqrstuvwxyz"[n % 36];
        return k;
    };
    for (int n = 0; n < count; ++n)
        text += key(n) + "\n";
    return text + key(0) + "\n";
}

INSTANTIATE_TEST_SUITE_P(
    Values, RequestRefused,
    testing::Values(
        Bad{"BandWord", "merge", {"--band", "4"}, {}, "merge: --band 4: " + kBand},
        Bad{"BandNoValue", "merge", {"--antenna", "1", "--band="}, {}, "merge: --band: value missing (see merge --help)"},
        Bad{"BandAllOlder", "real", args_of({}), {}, "real: --band all: expected S or X (or 1, 2)"},
        Bad{"BandMissing", "merge", {"--antenna", "1"}, {}, "merge: --band missing: " + kBand},
        Bad{"AntennaRange", "merge", {"--band", "S", "--antenna", "256"}, {},
            "merge: --antenna 256: expected an antenna number, 0 to 255"},
        Bad{"AntennaNotDecimal", "merge", {"--band", "S", "--antenna", "0x1"}, {},
            "merge: --antenna 0x1: expected an antenna number, 0 to 255"},
        Bad{"AntennaMissing", "merge", {"--band", "S"}, {},
            "merge: --antenna missing: expected an antenna number, 0 to 255"},
        // No silent default start time.
        Bad{"StartMissing", "merge", {"--band", "S", "--antenna", "1", "--end", "rest"}, {},
            "merge: --start missing: " + kStart},
        Bad{"StartShort", "merge", {"--band", "S", "--antenna", "1", "--start", "2006090212000"}, {},
            "merge: --start 2006090212000: " + kStart},
        Bad{"StartNoDate", "merge", {"--band", "S", "--antenna", "1", "--start", "20060931120000"}, {},
            "merge: --start 20060931120000: " + kStart},
        Bad{"StartTimeOfDay", "merge", {"--band", "S", "--antenna", "1", "--start", "20060902240000"}, {},
            "merge: --start 20060902240000: " + kStart},
        Bad{"StartQuit", "merge", {"--band", "S", "--antenna", "1", "--start", "x"}, {},
            "merge: --start x: " + kStart},
        Bad{"EndMissing", "merge", {"--band", "S", "--antenna", "1", "--start", "20060902120000"}, {},
            "merge: --end missing: " + kEnd},
        Bad{"EndBlank", "merge", {"--band", "S", "--antenna", "1", "--start", "20060902120000", "--end", " "}, {},
            "merge: --end \" \": " + kEnd},
        // The times relative to the clock and the start: only their forms.
        Bad{"StartTodayNoTime", "merge", {"--band", "S", "--antenna", "1", "--start", "today"}, {},
            "merge: --start today: " + kStart},
        Bad{"StartTodayHour24", "merge", {"--band", "S", "--antenna", "1", "--start", "today 24:00"}, {},
            "merge: --start \"today 24:00\": " + kStart},
        Bad{"StartNowPlus", "merge", {"--band", "S", "--antenna", "1", "--start", "now+5min"}, {},
            "merge: --start now+5min: " + kStart},
        Bad{"EndUnitUnknown", "merge", {"--band", "S", "--antenna", "1", "--start", "now", "--end", "+12m"}, {},
            "merge: --end +12m: " + kEnd},
        Bad{"EndPastTheYear9999", "merge",
            {"--band", "S", "--antenna", "1", "--start", "99991231230000", "--end", "+2h"}, {},
            "merge: --end +2h: " + kEnd},
        Bad{"FileTodayThreeWords", "merge", {"--request", "pass.conf"},
            "band = S\nantenna = 1\nstart = today 11:58 12\nend = rest\n",
            "merge: pass.conf:3: start: expected one value"},
        Bad{"FileEndTwoWords", "merge", {"--request", "pass.conf"},
            "band = S\nantenna = 1\nstart = now\nend = + 12min\n", "merge: pass.conf:4: end: expected one value"},
        Bad{"EndBeforeStart", "merge",
            {"--band", "S", "--antenna", "1", "--start", "20060902120000", "--end", "20060902115959"}, {},
            "merge: --end 20060902115959: " + kEnd},
        Bad{"ServiceWord", "merge", args_of({"--service", "4"}), {},
            "merge: --service 4: expected 0 two packets, 1 packet, 2 virtual channel or 3 transfer frame"},
        Bad{"ServiceTwoCharacters", "merge", args_of({"--service", "01"}), {},
            "merge: --service 01: expected 0 two packets, 1 packet, 2 virtual channel or 3 transfer frame"},
        // Selectors only where the dialogue asks them.
        Bad{"SelectorNotAskedPacket", "merge", args_of({"--vcid-mask1", "63"}), {},
            "merge: --vcid-mask1 63: not asked with service 1 (packet), which takes no selector"},
        Bad{"SelectorNotAskedVirtualChannel", "passfold", args_of({"--service", "2", "--apid1", "5"}), {},
            "passfold: --apid1 5: not asked with service 2 (virtual channel), which takes vcid1, vcid-mask1"},
        Bad{"SecondSelectorNotAsked", "real",
            {"--band", "S", "--antenna", "1", "--start", "20060902120000", "--end", "rest", "--apid2", "5"}, {},
            "real: --apid2 5: not asked with service 1 (packet), which takes apid1, apid-mask1, vcid1, vcid-mask1"},
        Bad{"ApidRange", "merge", args_of({"--service", "0", "--apid1", "2048"}), {},
            "merge: --apid1 2048: expected an APID, 0 to 2047 (or 0x hex)"},
        Bad{"ApidMaskHexRange", "merge", args_of({"--service", "0", "--apid-mask2", "0x800"}), {},
            "merge: --apid-mask2 0x800: expected an APID mask, 0 to 2047 (or 0x hex)"},
        Bad{"VcidRange", "bandfold", args_of({"--service", "3", "--vcid1", "300"}), {},
            "bandfold: --vcid1 300: expected a VCID, 0 to 63 (or 0x hex)"},
        Bad{"VcidMaskNotNumber", "merge", args_of({"--service", "0", "--vcid-mask2", "63x"}), {},
            "merge: --vcid-mask2 63x: expected a VCID mask, 0 to 63 (or 0x hex)"},
        // Directories must exist before the server is called.
        Bad{"DirectoryMissing", "merge", args_of({"--sband-archive", "nowhere"}), {},
            "merge: --sband-archive nowhere/: " + kDir},
        Bad{"DirectoryIsAFile", "merge", args_of({"--zakn-log", "tlmpath"}), {}, "merge: --zakn-log tlmpath/: " + kDir},
        Bad{"DefinitionFileMissing", "merge", args_of({"--tlmpath", "nowhere"}), {},
            "merge: --tlmpath nowhere: expected a readable file"},
        Bad{"UnknownOption", "merge", {"--bnd", "S"}, {}, "merge: unknown option --bnd (see merge --help)"},
        Bad{"Argument", "merge", {"help"}, {}, "merge: unexpected argument help (see merge --help)"},
        // The progress file: its folder must be there to be written.
        Bad{"StatusFileFolderMissing", "merge", args_of({"--status-file", "nowhere/pass.json"}), {},
            "merge: --status-file nowhere/pass.json: expected a file in an existing directory that can be written"},
        Bad{"StatusFileIsAFolder", "merge", args_of({"--status-file", "log/"}), {},
            "merge: --status-file log/: expected a file in an existing directory that can be written"},
        // The request file: its name and line.
        Bad{"FileValue", "merge", {"--request", "pass.conf"}, "# a pass\nband = 4\n",
            "merge: pass.conf:2: band = 4: " + kBand},
        Bad{"FileDirectory", "merge", {"--request", "pass.conf"}, kRequestFile + "; dirs\ndump-archive = nowhere\n",
            "merge: pass.conf:6: dump-archive = nowhere/: " + kDir},
        Bad{"FileMissingStart", "merge", {"--request", "pass.conf"}, "band = S\nantenna = 1\nend = rest\n",
            "merge: pass.conf: start missing: " + kStart},
        Bad{"FileUnknownKey", "merge", {"--request", "pass.conf"}, kRequestFile + "antena = 2\n",
            "merge: pass.conf:5: antena: expected one of band, antenna, start, end, service, apid1, apid-mask1, "
            "vcid1, vcid-mask1, apid2, apid-mask2, vcid2, vcid-mask2, tlmpath, zakn-log, sband-archive, "
            "xband-archive, dump-archive, status-file, dry-run, again"},
        Bad{"FileKeyTwice", "merge", {"--request", "pass.conf"}, kRequestFile + "band = S\n",
            "merge: pass.conf:5: band: given twice (first on line 1)"},
        Bad{"FileTwoValues", "merge", {"--request", "pass.conf"}, "band = S, X\n",
            "merge: pass.conf:1: band: expected one value"},
        Bad{"FileSection", "merge", {"--request", "pass.conf"}, "[pass]\n" + kRequestFile,
            "merge: pass.conf:1: [pass]: a request file has no sections"},
        Bad{"FileNamesAFile", "merge", {"--request", "pass.conf"}, kRequestFile + "request = other.conf\n",
            "merge: pass.conf:5: request = other.conf: expected on the command line only"},
        Bad{"FileDryRunWord", "merge", {"--request", "pass.conf"}, kRequestFile + "dry-run = maybe\n",
            "merge: pass.conf:5: dry-run = maybe: expected true or false"},
        Bad{"FileUnreadable", "merge", {"--request", "nowhere.conf"}, {},
            "merge: --request nowhere.conf: expected a readable request file"},
        // Bytes a terminal would not show, shown readably: a NUL (which
        // once ended the line early) and a byte-order mark before the first
        // key.
        Bad{"FileNulInValue", "merge", {"--request", "pass.conf"}, std::string("band = S\0X\n", 11) + "antenna = 1\nstart = 20060902120000\nend = rest\n",
            "merge: pass.conf:1: band = S\\x00X: " + kBand},
        Bad{"FileControlInKey", "merge", {"--request", "pass.conf"}, kRequestFile + "\x1B[2Jband = S\n",
            "merge: pass.conf:5: \\x1B[2Jband: expected one of band, antenna, start, end, service, apid1, apid-mask1, "
            "vcid1, vcid-mask1, apid2, apid-mask2, vcid2, vcid-mask2, tlmpath, zakn-log, sband-archive, "
            "xband-archive, dump-archive, status-file, dry-run, again"},
        Bad{"FileByteOrderMark", "merge", {"--request", "pass.conf"}, "\xEF\xBB\xBF" + kRequestFile,
            "merge: pass.conf:1: a byte-order mark before the first key: expected plain text"},
        // 160,000 keys, the first again at the end: found at once.
        Bad{"FileManyKeysOneTwice", "merge", {"--request", "pass.conf"}, many_keys(160000),
            "merge: pass.conf:160001: k0000: given twice (first on line 1)"}),
    [](const testing::TestParamInfo<Bad> &i) { return std::string(i.param.name); });

// What is not a request file is refused before it is read: a device that
// never ends, a FIFO (whose open would wait for a writer forever), a file
// larger than any request file. One line, the input-error status, nothing
// created.
TEST(RequestFileRefused, NotARegularFileOrTooLarge)
{
    struct Case {
        const char *name;
        std::function<std::string(const Scratch &)> make;  // the file's path
        std::string why;
    };
    const std::string not_regular = "not a regular file: expected a readable request file";
    const std::vector<Case> cases{
        {"EndlessDevice", [](const Scratch &) { return std::string("/dev/zero"); }, not_regular},
        {"Fifo",
         [](const Scratch &s) {
             EXPECT_EQ(mkfifo(s.dir.file("pass.conf").c_str(), 0600), 0);
             return std::string("pass.conf");
         },
         not_regular},
        {"Directory", [](const Scratch &) { return std::string("log"); }, not_regular},
        {"Oversized",
         [](const Scratch &s) {
             zt::write_file(s.dir.file("pass.conf"), kRequestFile + std::string(1024 * 1024, '#'));
             return std::string("pass.conf");
         },
         "larger than 1 MiB: expected a request file of key = value lines"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Scratch s;
        const std::string path = c.make(s);
        const zt::Result r = s.run("merge", {"--request", path});
        EXPECT_EQ(r.status, 252);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "merge: --request " + path + ": " + c.why + "\n");
        std::vector<std::string> created = s.created();
        std::erase(created, std::string("pass.conf"));
        EXPECT_EQ(created, std::vector<std::string>{});
    }
}

// YYYYMMDDhhmmss of a time (UTC), as the requests give times.
std::string digits_of(std::chrono::sys_seconds t)
{
    const auto day = std::chrono::floor<std::chrono::days>(t);
    const std::chrono::year_month_day d{day};
    const std::chrono::hh_mm_ss tod{t - day};
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02u%02u%02d%02d%02d", int{d.year()}, unsigned{d.month()},
                  unsigned{d.day()}, static_cast<int>(tod.hours().count()), static_cast<int>(tod.minutes().count()),
                  static_cast<int>(tod.seconds().count()));
    return text;
}

std::chrono::sys_seconds clock_now()
{
    return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
}

// A start relative to the clock is read once, when the request is: the dry
// run shows the time it became, and the run log is named from it as from a
// typed one. The clock is read around the run; the resolved start is the
// start at one of the two readings' times (the same but at a second's or a
// day's turn).
TEST(RequestRelativeTimes, ResolvedWhenTheRequestIsRead)
{
    using std::chrono::seconds;
    using Start = std::function<std::chrono::sys_seconds(std::chrono::sys_seconds)>;
    const Start now = [](auto t) { return t; };
    const auto today = [](int h, int m, int sec) {
        return Start([=](auto t) {
            return std::chrono::floor<std::chrono::days>(t) + std::chrono::hours{h} + std::chrono::minutes{m} +
                   seconds{sec};
        });
    };
    const struct {
        const char *name;
        std::vector<std::string> args;
        std::string file;
        Start start;
        std::optional<seconds> length;  // nothing: the rest of the pass
    } cases[] = {
        {"NowOptions", {"--start", "now", "--end", "+15min"}, {}, now, seconds{900}},
        {"TodayOptions", {"--start", "today 11:58", "--end", "+12min"}, {}, today(11, 58, 0), seconds{720}},
        {"TodaySecondsOptions", {"--start", "TODAY 23:59:59", "--end", "+1"}, {}, today(23, 59, 59), seconds{1}},
        {"NowRestOptions", {"--start", "NOW", "--end", "rest"}, {}, now, std::nullopt},
        {"TodayDatedEnd", {"--start", "today 00:00", "--end", "99991231235959"}, {}, today(0, 0, 0), std::nullopt},
        {"FileTodayUnquoted", {"--request", "pass.conf"}, "start = today 11:58:30\nend = +2h\n", today(11, 58, 30),
         seconds{7200}},
        {"FileNowQuoted", {"--request", "pass.conf"}, "start = \"now\"\nend = +90s\n", now, seconds{90}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Scratch s;
        std::vector<std::string> args{"--band", "S", "--antenna", "1", "--zakn-log", "log", "--dry-run"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto before = clock_now();
        const zt::Result r = s.run("merge", args, c.file.empty() ? "" : "band = S\n" + c.file);
        const auto after = clock_now();
        // No TLMPATH here: the dry run prints its lines and says the open would fail.
        ASSERT_EQ(r.status, 255) << r.err;
        const std::vector<std::string> lines = zt::split_lines(r.out);
        ASSERT_GE(lines.size(), 4u) << r.out;
        bool matched = false;
        // The clock was read once, at some second from before to after (a
        // slow machine may take more than one).
        for (auto t = before; t <= after && !matched; t += std::chrono::seconds{1}) {
            const auto start = c.start(t);
            const std::string end = c.length ? digits_of(start + *c.length)
                                    : c.name == std::string("TodayDatedEnd") ? "99991231235959"
                                                                             : "rest of the pass";
            const std::string d = digits_of(start);
            matched = matched || (lines[1] == "Start " + d + ", end " + end &&
                                  lines[3] == "Run log: log/" + d.substr(0, 8) + "_" + d.substr(8, 4) + ".log (appended)");
        }
        EXPECT_TRUE(matched) << r.out;
        EXPECT_EQ(s.created(), std::vector<std::string>{});
    }
}

struct Good {
    const char *name;
    const char *program;
    std::vector<std::string> args;
    std::string file;
    zt::Dialogue dialogue;  // the same request through the dialogue
    std::string out;        // what --dry-run prints
    int status = 0;         // 255 where the definition file would fail the open
};

void PrintTo(const Good &g, std::ostream *os)
{
    *os << g.name;
}

class RequestDryRun : public testing::TestWithParam<Good> {};

// --dry-run prints the request summary, the times and the files, connects to
// nothing and creates nothing; the dialogue given the same answers makes
// the same request summary.
TEST_P(RequestDryRun, SummaryAndFilesAsTheDialogueMakesThem)
{
    const Good &g = GetParam();
    Scratch s;
    std::vector<std::string> args = g.args;
    args.push_back("--dry-run");
    const zt::Result r = s.run(g.program, args, g.file);
    ASSERT_EQ(r.status, g.status) << r.err;
    // A definition file that fails the open: its line on standard error too.
    const auto tlmpath = g.out.find("\nTLMPATH") + 1;
    EXPECT_EQ(r.err, g.status == 0 ? std::string()
                                   : std::string(g.program) + ": " +
                                         g.out.substr(tlmpath, g.out.find('\n', tlmpath) + 1 - tlmpath));
    EXPECT_EQ(r.out, g.out);
    EXPECT_EQ(s.created(), std::vector<std::string>{});

    // The dialogue: the open fails (nothing listens), after the summary.
    const zt::Result d = s.run(g.program, {}, {}, zt::dialogue_text(g.dialogue));
    const std::string summary = r.out.substr(0, r.out.find('\n') + 1);
    EXPECT_NE(d.err.find("\n" + summary), std::string::npos) << d.err;
}

zt::Dialogue dialogue(std::string band, std::string ant, std::string start, std::string end, std::string service,
                      zt::Dialogue::Sel sel1 = {0, 0, 0, 0}, zt::Dialogue::Sel sel2 = {}, bool older = false)
{
    return {band, ant, start, end, service, sel1, sel2, older};
}

INSTANTIATE_TEST_SUITE_P(
    Values, RequestDryRun,
    testing::Values(
        // The request file as an operator writes it: relative directories,
        // a "/" added where it is missing; an open end.
        Good{"FileAllBandsRestOfPass", "merge", {"--request", "pass.conf"},
             "# one pass\nband = all\nantenna = 1\nstart = 20060902120000\nend = rest\nservice = 1\n"
             "sband-archive = sband\nxband-archive = xband/\ndump-archive = \"dump\"\nzakn-log = log\n"
             "tlmpath = tlmpath\n",
             dialogue("3", "1", "20060902120000", " ", "1"),
             "ZAK_tlm_open: sat 33, mode 2, type 2, ant 1, band 241, cpntype 1, vc [0,0], pc [0,0,0,0]\n"
             "Start 20060902120000, end rest of the pass\n"
             "TLMPATH = tlmpath: line 1 for antenna 1 band all\n"
             "Run log: log/20060902_1200.log (appended)\n"
             "S-band archive files: sband/YYYYMMDD_hhmmssffff\n"
             "X-band archive files: xband/YYYYMMDD_hhmmssffff\n"
             "Dump files: dump/YYYYMMDD_hhmmssffff\n"},
        // Two selectors, hex and decimal; the last entered is printed.
        // No path option: the (unset) variables, the current directory.
        Good{"TwoSelectors", "merge_brief",
             {"--band", "s", "--antenna", "7", "--start", "20061231235959", "--end", "20061231235959", "--service",
              "0", "--apid1", "0x5C4", "--apid-mask1", "2047", "--vcid1", "1", "--vcid-mask1", "0x3f", "--apid2",
              "1476", "--apid-mask2", "0x7FF", "--vcid2", "63", "--vcid-mask2", "63"},
             {},
             dialogue("1", "7", "20061231235959", "20061231235959", "0", {1476, 2047, 1, 63}, {1476, 2047, 63, 63}),
             "ZAK_tlm_open: sat 33, mode 2, type 2, ant 7, band 64, cpntype 1, vc [63,63], pc [7,255,5,196]\n"
             "Start 20061231235959, end 20061231235959\n"
             "TLMPATH unset: the telemetry open needs the server definition file (TLMPATH, or tlmpath)\n"
             "Run log: 20061231_2359.log (appended)\n"
             "S-band archive files: YYYYMMDD_hhmmssffff\n"
             "X-band archive files: YYYYMMDD_hhmmssffff\n"
             "Dump files: YYYYMMDD_hhmmssffff\n",
             255},
        // The dialogue's digits for the band; a virtual channel.
        Good{"VirtualChannel", "passfold",
             {"--band", "2", "--antenna", "0", "--start", "20060902120000", "--end", "20060902130000", "--service",
              "2", "--vcid1", "5", "--vcid-mask1", "63", "--zakn-log", "log/", "--sband-archive", "sband"},
             {},
             dialogue("2", "0", "20060902120000", "20060902130000", "2", {0, 0, 5, 63}),
             "ZAK_tlm_open: sat 33, mode 2, type 2, ant 0, band 128, cpntype 2, vc [63,5], pc [0,0,0,0]\n"
             "Start 20060902120000, end 20060902130000\n"
             "TLMPATH unset: the telemetry open needs the server definition file (TLMPATH, or tlmpath)\n"
             "Run log: log/20060902_1200.log (recreated)\n"
             "S-band archive files: sband/YYYYMMDD_hhmmssffff\n"
             "Dump files: YYYYMMDD_hhmmssffff\n",
             255},
        // The progress file from the request file: named, not made.
        Good{"StatusFile", "merge", {"--request", "pass.conf"},
             "band = S\nantenna = 1\nstart = 20060902120000\nend = rest\nstatus-file = log/pass.json\n",
             dialogue("1", "1", "20060902120000", " ", "1"),
             "ZAK_tlm_open: sat 33, mode 2, type 2, ant 1, band 64, cpntype 1, vc [0,0], pc [0,0,0,0]\n"
             "Start 20060902120000, end rest of the pass\n"
             "TLMPATH unset: the telemetry open needs the server definition file (TLMPATH, or tlmpath)\n"
             "Run log: 20060902_1200.log (appended)\n"
             "S-band archive files: YYYYMMDD_hhmmssffff\n"
             "X-band archive files: YYYYMMDD_hhmmssffff\n"
             "Dump files: YYYYMMDD_hhmmssffff\n"
             "Status file: log/pass.json\n",
             255},
        // The command line wins over the file; dry-run from the file.
        Good{"CommandLineOverFile", "bandfold_mid", {"--request", "pass.conf", "--band", "all"},
             "band = x\nantenna = 255\nstart = 20060902120000\nend = REST\nservice = 3\nvcid1 = 0x3F\n"
             "xband-archive = xband\ndry-run = true\n",
             dialogue("3", "255", "20060902120000", " ", "3", {0, 0, 63, 0}),
             "ZAK_tlm_open: sat 33, mode 2, type 2, ant 255, band 241, cpntype 8, vc [0,63], pc [0,0,0,0]\n"
             "Start 20060902120000, end rest of the pass\n"
             "TLMPATH unset: the telemetry open needs the server definition file (TLMPATH, or tlmpath)\n"
             "X-band archive files: xband/YYYYMMDD_hhmmssffff\n",
             255},
        // The older dialogue asks the whole selector of the packet service.
        // real names its files with the month and day of the operator's
        // start, the record's year and time.
        Good{"OlderWholeSelector", "real",
             {"--band", "X", "--antenna", "3", "--start", "20060827100900", "--end", "rest", "--apid1", "1476",
              "--apid-mask1", "2047", "--vcid1", "1", "--vcid-mask1", "63", "--tlmpath", "tlmpath"},
             {},
             dialogue("2", "3", "20060827100900", " ", "1", {1476, 2047, 1, 63}, {}, true),
             "ZAK_tlm_open: sat 33, mode 2, type 2, ant 3, band 128, cpntype 1, vc [63,1], pc [7,255,5,196]\n"
             "Start 20060827100900, end rest of the pass\n"
             "TLMPATH = tlmpath: line 1 for antenna 3 band X\n"
             "Run log: 20060827_1009.log (appended)\n"
             "S-band archive files: YYYY0827_hhmmssffff\n"
             "X-band archive files: YYYY0827_hhmmssffff\n"
             "Dump files: YYYY0827_hhmmssffff\n"}),
    [](const testing::TestParamInfo<Good> &i) { return std::string(i.param.name); });

// The dry run reads the server definition file as the telemetry open does:
// TLMPATH (the environment, or the tlmpath key), or the older library's
// ./SOCKFILE when it is unset. It says which line serves the request, or
// what is wrong; then the run's open would fail, and the dry run ends with
// the open's failure status, the line on standard error too.
struct TlmPathCase {
    const char *name;
    const char *program;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::map<std::string, std::string> files;  // written into the folder first
    std::string line;                          // the dry run's TLMPATH line
    int status;
};

void PrintTo(const TlmPathCase &c, std::ostream *os)
{
    *os << c.name;
}

class DryRunTlmPath : public testing::TestWithParam<TlmPathCase> {};

TEST_P(DryRunTlmPath, SaysWhatTheOpenWouldFind)
{
    const TlmPathCase &c = GetParam();
    Scratch s;
    for (const auto &[name, text] : c.files)
        zt::write_file(s.dir.file(name), text);
    std::vector<std::string> args = c.args;
    args.push_back("--dry-run");
    const zt::Result r = s.run(c.program, args, {}, {}, c.env);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.out.find("\n" + c.line + "\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, c.status == 0 ? std::string() : std::string(c.program) + ": " + c.line + "\n");
}

const std::string kServerLine = "2 1 010203040506 0a0b0c0d0e0f 127.0.0.1\n";
const std::vector<std::string> kOlderArgs{"--band", "S", "--antenna", "1", "--start", "20060902120000", "--end",
                                          "20060902130000"};

INSTANTIATE_TEST_SUITE_P(
    Cases, DryRunTlmPath,
    testing::Values(
        TlmPathCase{"Unset", "merge", args_of({}), {}, {},
                    "TLMPATH unset: the telemetry open needs the server definition file (TLMPATH, or tlmpath)", 255},
        TlmPathCase{"Missing", "merge", args_of({}), {{"TLMPATH", "missing"}}, {},
                    "TLMPATH = missing: cannot be read: No such file or directory", 255},
        TlmPathCase{"ADirectory", "merge", args_of({}), {{"TLMPATH", "sband"}}, {},
                    "TLMPATH = sband: cannot be read: Is a directory", 255},
        TlmPathCase{"NoLineForTheRequestType", "passfold", args_of({}), {{"TLMPATH", "def"}},
                    {{"def", "# the station's server\n3 1 010203040506 0a0b0c0d0e0f 127.0.0.1\n"}},
                    "TLMPATH = def: no line for request type 2 (antenna 1 band all)", 255},
        TlmPathCase{"UnusableLine", "bandfold", args_of({"--tlmpath", "def"}), {},
                    {{"def", "# the station's server\n2 1 0102 0a0b0c0d0e0f 127.0.0.1\n"}},
                    "TLMPATH = def: line 2 for request type 2 is not usable: expected <type> <port> <sender id> "
                    "<destination id> <host>",
                    255},
        // The key wins over the environment, as in the run.
        TlmPathCase{"Found", "merge", args_of({"--tlmpath", "def"}), {{"TLMPATH", "missing"}},
                    {{"def", "# the station's server\n3 1 010203040506 0a0b0c0d0e0f 127.0.0.1\n" + kServerLine}},
                    "TLMPATH = def: line 3 for antenna 1 band all", 0},
        TlmPathCase{"OlderFallback", "real", kOlderArgs, {}, {{"SOCKFILE", kServerLine}},
                    "TLMPATH unset, ./SOCKFILE: line 1 for antenna 1 band S", 0},
        TlmPathCase{"OlderFallbackMissing", "real", kOlderArgs, {}, {},
                    "TLMPATH unset, ./SOCKFILE: cannot be read: No such file or directory", 255}),
    [](const testing::TestParamInfo<TlmPathCase> &i) { return std::string(i.param.name); });

// A whole pass from a request file alone: no terminal (standard input is
// /dev/null), no path variables. The server receives the same request as
// from the dialogue, and the same archive files and monitor bytes result.
class RequestFilePass : public testing::TestWithParam<std::string> {};

TEST_P(RequestFilePass, SameAsTheDialogue)
{
    const std::string program = GetParam();
    const bool older = program == "real";
    const std::vector<std::string> sim{"--generate", "400", "--seed", "5"};
    auto by_dialogue = wr::run(
        {.program = program,
         .sim_args = sim,
         .stdin_text = zt::dialogue_text(dialogue("1", "1", "20060902120000", older ? "20060902235959" : " ", "1",
                                                  {0, 0, 0, older ? 0 : 63}, {}, older))});
    auto by_file = wr::run({.program = program,
                            .sim_args = sim,
                            .args = {"--request", "pass.conf"},
                            .stdin_null = true,
                            .unset_env = kVariables,
                            .prepare = [&](const zt::RunEnv &e) {
                                std::string dir = e.sband;
                                dir.pop_back();  // the program adds the "/"
                                zt::write_file(e.dir().file("pass.conf"),
                                               "# one pass\nband = S\nantenna = 1\nstart = 20060902120000\n"
                                               "end = " + std::string(older ? "20060902235959" : "rest") +
                                                   "\nservice = 1\ntlmpath = " + e.envfile + "\nsband-archive = " +
                                                   dir + "\nxband-archive = " + e.xband + "\ndump-archive = " +
                                                   e.dump + "\nzakn-log = " + e.logs + "\n");
                            }});
    ASSERT_EQ(by_dialogue->res.status, 0) << by_dialogue->res.err;
    ASSERT_EQ(by_file->res.status, 0) << by_file->res.err;
    EXPECT_EQ(by_file->open_request(), by_dialogue->open_request());
    EXPECT_EQ(by_file->res.out.find("====>"), std::string::npos);
    EXPECT_EQ(by_file->lines_with("Data"), by_dialogue->lines_with("Data"));
    for (const auto dir : {&zt::RunEnv::sband, &zt::RunEnv::xband, &zt::RunEnv::dump}) {
        const auto names = by_dialogue->files(by_dialogue->env.get()->*dir);
        ASSERT_EQ(by_file->files(by_file->env.get()->*dir), names);
        for (const auto &n : names)
            EXPECT_EQ(by_file->file(by_file->env.get()->*dir, n), by_dialogue->file(by_dialogue->env.get()->*dir, n))
                << n;
    }
    EXPECT_FALSE(by_file->files(by_file->env->sband).empty());
    // The dry run of the same request names the files as the run did:
    // each name fits its line's pattern (letters stand for digits).
    zt::Options unset;
    unset.unset_env = kVariables;
    const zt::Result dry =
        zt::run(zt::bin(program), {"--request", by_file->env->dir().file("pass.conf"), "--dry-run"}, unset);
    ASSERT_EQ(dry.status, 0) << dry.err;
    const std::string line = "S-band archive files: " + by_file->env->sband;
    const auto at = dry.out.find(line);
    ASSERT_NE(at, std::string::npos) << dry.out;
    const std::string pattern = dry.out.substr(at + line.size(), dry.out.find('\n', at) - at - line.size());
    for (const auto &n : by_file->files(by_file->env->sband)) {
        ASSERT_EQ(n.size(), pattern.size()) << n << " " << pattern;
        for (std::size_t i = 0; i < n.size(); ++i)
            EXPECT_TRUE(std::isalpha(static_cast<unsigned char>(pattern[i])) != 0
                            ? std::isdigit(static_cast<unsigned char>(n[i])) != 0
                            : n[i] == pattern[i])
                << n << " does not fit " << pattern;
    }
    EXPECT_EQ(by_file->monitor(), by_dialogue->monitor());
    EXPECT_NE(by_file->run_log().find("ZAK_tlm_open: sat 33"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Programs, RequestFilePass, testing::Values("merge", "real"));

// A pass whose request file says "start = now" and "end = +1h" runs as the
// same request typed with the times it resolved to: the server is asked the
// same, and the run log's name and the archive files (names and bytes) are
// the same. The server's packets start a minute after the clock.
TEST(RequestRelativeTimes, PassFromNowFilesAsATypedOne)
{
    const std::vector<std::string> sim{"--generate", "400", "--seed", "5", "--start",
                                       digits_of(clock_now() + std::chrono::minutes{1})};
    const auto pass = [&](const std::string &start, const std::string &end) {
        return wr::run({.sim_args = sim,
                        .args = {"--request", "pass.conf"},
                        .stdin_null = true,
                        .unset_env = kVariables,
                        .prepare = [=](const zt::RunEnv &e) {
                            zt::write_file(e.dir().file("pass.conf"),
                                           "band = S\nantenna = 1\nstart = " + start + "\nend = " + end +
                                               "\ntlmpath = " + e.envfile + "\nsband-archive = " + e.sband +
                                               "\nxband-archive = " + e.xband + "\ndump-archive = " + e.dump +
                                               "\nzakn-log = " + e.logs + "\n");
                        }});
    };
    const auto before = clock_now();
    auto relative = pass("now", "+1h");
    const auto after = clock_now();
    ASSERT_EQ(relative->res.status, 0) << relative->res.err;
    const std::string asked = wr::text(relative->open_request());
    std::optional<std::chrono::sys_seconds> start;
    // The request carries the times in BCD, two digits a byte: the year,
    // the day of the year (four digits), the time of day.
    const auto bcd = [](std::chrono::sys_seconds t) {
        const auto day = std::chrono::floor<std::chrono::days>(t);
        const std::chrono::year y = std::chrono::year_month_day{day}.year();
        const auto doy = (day - std::chrono::sys_days{y / std::chrono::January / 1}).count() + 1;
        char doy_text[8];
        std::snprintf(doy_text, sizeof doy_text, "%04d", static_cast<int>(doy));
        const std::string d = digits_of(t);
        const std::string digits = d.substr(0, 4) + doy_text + d.substr(8);
        std::string b;
        for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
            b += static_cast<char>((digits[i] - '0') << 4 | (digits[i + 1] - '0'));
        return b;
    };
    for (auto t = before; t <= after && !start; t += std::chrono::seconds{1})
        if (asked.find(bcd(t) + std::string(2, '\0') + bcd(t + std::chrono::hours{1})) != std::string::npos)
            start = t;
    ASSERT_TRUE(start) << "no start between " << digits_of(before) << " and " << digits_of(after) << " in " << asked;
    auto typed = pass(digits_of(*start), digits_of(*start + std::chrono::hours{1}));
    ASSERT_EQ(typed->res.status, 0) << typed->res.err;
    EXPECT_EQ(relative->open_request(), typed->open_request());
    EXPECT_EQ(relative->files(relative->env->logs), typed->files(typed->env->logs));
    EXPECT_EQ(relative->files(relative->env->logs),
              std::vector<std::string>{digits_of(*start).substr(0, 8) + "_" + digits_of(*start).substr(8, 4) + ".log"});
    const auto names = typed->files(typed->env->sband);
    EXPECT_FALSE(names.empty());
    ASSERT_EQ(relative->files(relative->env->sband), names);
    for (const auto &n : names)
        EXPECT_EQ(relative->file(relative->env->sband, n), typed->file(typed->env->sband, n)) << n;
}

// Without arguments nothing of the above runs: the dialogue's bytes, its
// quit and its input error as they always were.
TEST(RequestWithoutOptions, DialogueUnchanged)
{
    const std::string prompts = "Telemetry band (1:S-BAND(*) 2:X-BAND 3:Allband)\n  ====> Antenna number\n  ====> "
                                "Start Time\n       [YYYYMMDDhhmmss](*20010827100900)\n  ====> ";
    Scratch s;
    const zt::Result quit = s.run("merge", {}, {}, "1\n1\nx\n");
    EXPECT_EQ(quit.status, 0);
    EXPECT_EQ(quit.out, prompts);
    EXPECT_TRUE(quit.err.starts_with("TLMPATH = \nCompiled for VANT\nGaugeview connect error (")) << quit.err;

    const zt::Result refused = s.run("merge", {}, {}, "4\n");
    EXPECT_EQ(refused.status, 252);
    EXPECT_EQ(refused.out, "Telemetry band (1:S-BAND(*) 2:X-BAND 3:Allband)\n  ====> ** input error\n");

    // The dialogue's traps stay: an empty start time is the default one.
    const zt::Result defaults = s.run("merge", {}, {}, "\n1\n\n\nx\n");
    EXPECT_EQ(defaults.status, 0);
    EXPECT_EQ(defaults.out, prompts + "DEFAULT START TIME\nEnd Time\n       [YYYYMMDDhhmmss](*20010827113200)\n"
                                      "  ====> ");
    EXPECT_EQ(s.created(), std::vector<std::string>{});
}

} // namespace
