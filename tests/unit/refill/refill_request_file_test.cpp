// Request files as the refill reads and writes them: what it writes reads
// back the same, and what the programs would not take is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "process.h"
#include "request_file.h"
#include "dialogue/request_options.h"
#include "zak_programs.h"

namespace {

TEST(RefillRequestFile, WrittenFileReadsBackTheSame)
{
    zt::TempDir dir;
    refill::RequestFile req;
    for (const auto &[k, v] : std::initializer_list<std::pair<const char *, const char *>>{
             {"band", "all"}, {"antenna", "1"}, {"start", "20060902120000"}, {"end", "rest"}, {"service", "1"},
             {"apid1", "0x5C4"}, {"sband-archive", "/srv/zakn/pass one/sband/"}, {"xband-archive", "/srv/a,b/x/"},
             {"dump-archive", "/srv/it's/dump/"}, {"zakn-log", "/srv/log/"}})
        req.set(k, v);
    std::string text, err;
    ASSERT_TRUE(refill::request_text(req, "a refill\nof one pass", text, err)) << err;
    EXPECT_EQ(text.substr(0, 26), "# a refill\n# of one pass\nb");
    EXPECT_NE(text.find("\nband = all\n"), std::string::npos) << text;
    zt::write_file(dir.file("r"), text);
    refill::RequestFile back;
    ASSERT_TRUE(refill::read_request_file(dir.file("r"), back, err)) << err;
    EXPECT_EQ(back.entries(), req.entries());
}

// An end after the start is the time it names, as the programs resolve it:
// the refill's ranges and its requests hold times.
TEST(RefillRequestFile, EndAfterTheStartIsResolved)
{
    zt::TempDir dir;
    for (const auto &[end, time] : std::initializer_list<std::pair<const char *, const char *>>{
             {"+12min", "20061231235800"}, {"+90", "20061231234730"}, {"+2h", "20070101014600"},
             {"20061231235900", "20061231235900"}, {"rest", "rest"}}) {
        zt::write_file(dir.file("r"), std::string("band = S\nstart = 20061231234600\nend = ") + end + "\n");
        refill::RequestFile req;
        std::string err;
        ASSERT_TRUE(refill::read_request_file(dir.file("r"), req, err)) << end << ": " << err;
        EXPECT_EQ(req.get("end"), time) << end;
    }
}

TEST(RefillRequestFile, RefusedFilesAndValues)
{
    zt::TempDir dir;
    const struct {
        const char *text;
        const char *why;
    } bad[] = {
        {"band = all\n", "start must be"},
        {"start = 2006-09-02\n", "start must be"},
        {"start = 20060902120000\nend = later\n", "end must be"},
        {"start = 20060902120000\nbandd = all\n", "unknown key bandd"},
        {"start = 20060902120000\nrequest = other\n", "unknown key request"},
        {"start = 20060902120000\nband = S\nband = X\n", "takes one value"},
        {"[pass]\nstart = 20060902120000\n", "in a section"},
        {"start = 20060902120000\nsband-archive = [a, b]\n", "takes one value"},
        // A start read from the clock when the pass ran: which one, nothing says.
        {"start = now\nend = +12min\n", "start = now is read from the clock when the pass runs"},
        {"start = today 11:58\nend = rest\n", "give the pass's dated request (start = YYYYMMDDhhmmss)"},
        {"start = \"today 11:58\"\n", "start = today 11:58 is read from the clock"},
        {"start = today 11:58 x\n", "takes one value"},
        {"start = 20060902120000\nend = +12m\n", "end must be a time YYYYMMDDhhmmss, +N, +Ns, +Nmin or +Nh"},
        {"start = 20060902120000\nend = -5\n", "end must be"},
    };
    for (const auto &b : bad) {
        zt::write_file(dir.file("r"), b.text);
        refill::RequestFile req;
        std::string err;
        EXPECT_FALSE(refill::read_request_file(dir.file("r"), req, err)) << b.text;
        EXPECT_NE(err.find(b.why), std::string::npos) << b.text << " gave " << err;
    }
    refill::RequestFile req;
    std::string err;
    EXPECT_FALSE(refill::read_request_file(dir.file("absent"), req, err));

    // Files that are no request file are refused before they are read: a
    // device that never ends, a FIFO nobody writes (the open never waits),
    // a directory, a file over 1 MiB.
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    std::filesystem::create_directory(dir.file("dir"));
    zt::write_file(dir.file("big"), "start = 20060902120000\n# " + std::string(1024 * 1024, 'x') + "\n");
    for (const auto &[path, why] : std::initializer_list<std::pair<std::string, const char *>>{
             {"/dev/zero", "not a regular file"}, {dir.file("fifo"), "not a regular file"},
             {dir.file("dir"), "not a regular file"}, {dir.file("big"), "larger than 1 MiB"}}) {
        err.clear();
        EXPECT_FALSE(refill::read_request_file(path, req, err)) << path;
        EXPECT_NE(err.find(why), std::string::npos) << path << " gave " << err;
    }

    // A value the reader could not give back is not written.
    for (const char *v : {"/srv/#1/", "/srv/\"q\"/", "/srv/a\nb/"}) {
        refill::RequestFile r;
        r.set("start", "20060902120000");
        r.set("sband-archive", v);
        std::string text;
        EXPECT_FALSE(refill::request_text(r, "", text, err)) << v;
    }
}

// Every option of the request that a program's --help offers (so a key its
// request files take) is a key the refill reads from a pass's request and
// writes into the refill's: a request file the programs accept is never
// refused by passrefill, nor a key of it dropped.
TEST(RefillRequestFile, CarriesEveryKeyTheProgramsAccept)
{
    zt::TempDir dir;
    const std::vector<std::string> keys = prog::request_keys();
    for (const station::TelemetryProgram &t : station::telemetry_programs) {
        const std::string program(t.name);
        const zt::Result help = zt::run(zt::bin(program), {"--help"});
        ASSERT_EQ(help.status, 0) << program << help.err;
        const std::regex option(R"(^ +--([a-z0-9-]+))");
        std::size_t offered = 0;
        std::istringstream lines(help.out);
        for (std::string line; std::getline(lines, line);) {
            std::smatch m;
            if (!std::regex_search(line, m, option))
                continue;
            const std::string key = m[1];
            if (key == "help" || key == "version" || key == "request")
                continue;   // the command line's own, never in a request file
            ++offered;
            EXPECT_NE(std::find(keys.begin(), keys.end(), key), keys.end()) << program << " --" << key;
            const std::string value = key == "end" ? "rest" : key == "start" ? "20261218115800" : "1";
            const std::string entry = key + " = " + value + "\n";
            zt::write_file(dir.file("r"), key == "start" ? entry : "start = 20261218115800\n" + entry);
            refill::RequestFile req;
            std::string err, text;
            ASSERT_TRUE(refill::read_request_file(dir.file("r"), req, err)) << program << " --" << key << ": " << err;
            ASSERT_TRUE(refill::request_text(req, "", text, err)) << err;
            EXPECT_NE(text.find(key + " = " + value + "\n"), std::string::npos) << program << " --" << key << text;
        }
        EXPECT_GT(offered, 0U) << program << " --help offers no request option:\n" << help.out;
    }
}

} // namespace
