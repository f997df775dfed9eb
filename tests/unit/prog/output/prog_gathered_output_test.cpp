// Gathered output: at every settle (a wait) a gathered stream's file holds
// exactly what a plain stream's file holds, standard output and standard
// error sent to one file interleave as with plain streams, nothing reaches
// the file between settles, a terminal is left alone, and the end of the
// run's standard streams writes everything.
#include "output/gathered_output.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include "filing/dump_capture.h"
#include "process.h"
#include "prog_fixture.h"
#include "run/run_outputs.h"

namespace {

std::string read_all(const std::string &path)
{
    return zt::read_file(path);
}

// One step of a script written to a stream: text, a flush, or a wait (the
// point where the files are compared / settled).
struct Step {
    enum Kind { text, flush, wait, err } kind;
    std::string s;
};

std::string chunk(std::size_t n, char c)
{
    std::string s(n, c);
    s.back() = '\n';
    return s;
}

// Texts around the buffer size (4096 on most files): short lines between
// flushes, lines that cross the buffer's end, one that fills it exactly,
// and texts larger than the buffer.
std::vector<Step> script()
{
    std::vector<Step> v;
    const std::size_t sizes[] = {37, 150, 4096, 1, 4095, 5000, 9000, 8192, 63, 4097, 200, 3};
    int i = 0;
    for (std::size_t n : sizes) {
        v.push_back({Step::text, chunk(n, static_cast<char>('a' + i % 26))});
        if (i % 3 == 0)
            v.push_back({Step::flush, {}});
        if (i % 2 == 1)
            v.push_back({Step::err, "E" + std::to_string(i) + "\n"});
        v.push_back({Step::wait, {}});
        ++i;
    }
    for (int k = 0; k < 400; ++k) {  // many record-sized pieces with flushes, as a delivery
        v.push_back({Step::text, "Data [" + std::to_string(k) + "] : "});
        v.push_back({Step::flush, {}});
        v.push_back({Step::text, "tail of the line\t" + std::string(static_cast<std::size_t>(k % 90), 'x') + "\n"});
        if (k % 16 == 15)
            v.push_back({Step::wait, {}});
        if (k % 50 == 7)
            v.push_back({Step::err, "FILENAME = x\n"});
    }
    return v;
}

TEST(GatheredStream, HoldsAtEveryWaitWhatAPlainStreamHolds)
{
    zt::TempDir dir;
    const std::string plain_path = dir.file("plain"), gathered_path = dir.file("gathered");
    std::FILE *plain = std::fopen(plain_path.c_str(), "w");
    ASSERT_NE(plain, nullptr);
    const int fd = ::open(gathered_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    prog::GatheredStream stream(fd, true);
    std::FILE *gathered = stream.file();
    ASSERT_NE(gathered, nullptr);

    int waits = 0;
    for (const Step &st : script()) {
        switch (st.kind) {
        case Step::text:
        case Step::err:  // not standard error here: just more text
            std::fputs(st.s.c_str(), plain);
            std::fputs(st.s.c_str(), gathered);
            break;
        case Step::flush:
            std::fflush(plain);
            std::fflush(gathered);
            break;
        case Step::wait:
            stream.settle();
            EXPECT_EQ(stream.gather().kept(), 0u);
            ASSERT_EQ(read_all(gathered_path), read_all(plain_path)) << "at wait " << waits;
            ++waits;
            break;
        }
    }
    EXPECT_GT(waits, 30);
    std::fclose(plain);
    EXPECT_EQ(stream.close(), 0);
    EXPECT_EQ(read_all(gathered_path), read_all(plain_path));
}

TEST(Gather, KeepsUntilSettledAndWritesEarlyOnlyWhenFull)
{
    zt::TempDir dir;
    const std::string path = dir.file("g");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    {
        prog::Gather g(fd);
        const std::string a(1000, 'a'), b(prog::Gather::CAPACITY, 'b'), c(2 * prog::Gather::CAPACITY, 'c');
        const auto all = [&] { return read_all(path); };
        ASSERT_TRUE(g.add(a));
        EXPECT_EQ(all(), "");
        ASSERT_TRUE(g.settle(10));  // a part: the first ten bytes
        EXPECT_EQ(all(), a.substr(0, 10));
        EXPECT_EQ(g.kept(), 990u);
        ASSERT_TRUE(g.add(b));  // does not fit: what was kept goes first
        EXPECT_TRUE(all() == a);
        ASSERT_TRUE(g.add(c));  // larger than the buffer: b, then c at once
        EXPECT_TRUE(all() == a + b + c);
        ASSERT_TRUE(g.add(std::string_view("end")));
        ASSERT_TRUE(g.settle());
        EXPECT_TRUE(all() == a + b + c + "end");
        EXPECT_EQ(g.total(), a.size() + b.size() + c.size() + 3);
    }
    ::close(fd);
}

// How standard output and standard error reach one file: one open file
// description (2>&1), two with offsets of their own (>f 2>f, each writing
// over the other), or two that append (>>f 2>>f).
enum class OneFile { one_description, two_offsets, two_appending };

// Runs `body` in a child process with standard output and standard error
// both sent to `path`; the child ends with std::exit(0). Returns the status.
int in_child(const std::string &path, const std::function<void()> &body,
             OneFile how = OneFile::one_description)
{
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int flags = O_WRONLY | O_CREAT | (how == OneFile::two_appending ? O_APPEND : O_TRUNC);
        const int fd = ::open(path.c_str(), flags, 0644);
        if (fd < 0 || ::dup2(fd, 1) < 0)
            ::_exit(99);
        const int fd2 = how == OneFile::one_description ? fd : ::open(path.c_str(), flags, 0644);
        if (fd2 < 0 || ::dup2(fd2, 2) < 0)
            ::_exit(99);
        ::close(fd);
        if (fd2 != fd)
            ::close(fd2);
        body();
        std::exit(0);
    }
    int st = 0;
    ::waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// The script on stdout and stderr, settling at each wait; `during` is
// checked against the file at each wait (in the child: a mismatch makes
// the child exit with 3).
void run_script(bool gathered, const std::string &path, const std::string &record)
{
    std::optional<prog::StandardStreams> streams;
    if (gathered && !streams.emplace().output_gathered())
        std::_Exit(98);
    std::string log;
    for (const Step &st : script()) {
        switch (st.kind) {
        case Step::text: std::fputs(st.s.c_str(), stdout); break;
        case Step::flush: std::fflush(stdout); break;
        case Step::err: std::fputs(st.s.c_str(), stderr); break;
        case Step::wait:
            if (streams) {
                streams->settle_output();
                streams->settle_error();
            }
            log += std::to_string(zt::read_file(path).size()) + " ";
            break;
        }
    }
    std::fputs("the unflushed tail, written at the end\n", stdout);
    std::fputs("Exiting\n", stderr);
    std::FILE *r = std::fopen(record.c_str(), "w");
    std::fputs(log.c_str(), r);
    std::fclose(r);
}  // the streams' end writes the rest

TEST(GatheredStandardOutput, OneFileWithStandardErrorIsByteForBytePlain)
{
    for (const OneFile how : {OneFile::one_description, OneFile::two_offsets, OneFile::two_appending}) {
        SCOPED_TRACE(static_cast<int>(how));
        zt::TempDir dir;
        const std::string plain = dir.file("plain"), gathered = dir.file("gathered");
        ASSERT_EQ(in_child(plain, [&] { run_script(false, plain, dir.file("plain.sizes")); }, how), 0);
        ASSERT_EQ(in_child(gathered, [&] { run_script(true, gathered, dir.file("gathered.sizes")); }, how), 0);
        const std::string p = read_all(plain), g = read_all(gathered);
        EXPECT_TRUE(g == p);
        // The last line's tail and one more line were still buffered at the
        // end: they come after the last line on standard error.
        if (how != OneFile::two_offsets) {
            EXPECT_TRUE(p.ends_with("Exiting\ntail of the line\t" + std::string(399 % 90, 'x') +
                                    "\nthe unflushed tail, written at the end\n"));
        }
        // At every wait the file held as much as with plain streams.
        EXPECT_EQ(read_all(dir.file("gathered.sizes")), read_all(dir.file("plain.sizes")));
    }
}

TEST(GatheredStandardOutput, NothingReachesTheFileBetweenWaits)
{
    zt::TempDir dir;
    const std::string path = dir.file("out");
    ASSERT_EQ(in_child(path, [&] {
                  prog::StandardStreams streams;
                  if (!streams.output_gathered())
                      std::_Exit(98);
                  std::fputs("line 1\n", stdout);
                  std::fflush(stdout);
                  std::fputs("half of line 2 ", stdout);
                  if (zt::read_file(path) != "")
                      std::_Exit(3);
                  streams.settle_output();
                  if (zt::read_file(path) != "line 1\n")  // the half line stays buffered
                      std::_Exit(4);
                  std::fputs("FILENAME = f\n", stderr);     // standard error: no settle needed
                  std::fputs("and its end\n", stdout);
              }),
              0);
    EXPECT_EQ(read_all(path), "line 1\nFILENAME = f\nhalf of line 2 and its end\n");
}

// A flush put off to the wait reports its failure where it was asked for:
// after the head that standard output had handed on then, before what
// came later.
TEST(GatheredStandardOutput, APutOffFlushReportsWhereItWasAskedFor)
{
    zt::TempDir dir;
    const std::string path = dir.file("out");
    ASSERT_EQ(in_child(path, [&] {
                  prog::StandardStreams streams;
                  if (!streams.output_gathered())
                      std::_Exit(98);
                  const auto report = [] {
                      std::fputs("Archive write error: dump/x: No space left on device\n", stderr);
                  };
                  std::fputs("DUMP DATA : LEN 0100 (256)\t", stdout);
                  std::fflush(stdout);
                  const prog::StreamMark asked = streams.mark();
                  std::fputs("tail\nData [02/16] : head\t", stdout);
                  std::fflush(stdout);
                  std::fputs("tail 2\n", stdout);
                  streams.at_mark(asked, report);
                  streams.settle_output();
                  std::fputs("closed early\t", stdout);
                  std::fflush(stdout);
                  const prog::StreamMark asked_again = streams.mark();
                  std::fputs("\n", stdout);
                  std::fflush(stdout);
                  streams.at_mark(asked_again, report);
                  streams.settle_output();
              }),
              0);
    EXPECT_EQ(read_all(path), "DUMP DATA : LEN 0100 (256)\tArchive write error: dump/x: No space left on device\n"
                              "tail\nData [02/16] : head\ttail 2\n"
                              "closed early\tArchive write error: dump/x: No space left on device\n\n");
}

// Sent to two files, standard error does not settle standard output and is
// gathered too: each file holds at every wait what it always did, and a
// failure report of a flush put off to the wait comes where the flush was
// asked for, before a line that came after.
TEST(GatheredStandardOutput, TwoFilesSettleOnlyAtWaits)
{
    zt::TempDir dir;
    const std::string out = dir.file("out"), err = dir.file("err");
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (o < 0 || e < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0)
            ::_exit(99);
        {
            prog::StandardStreams streams;
            if (!streams.output_gathered())
                ::_exit(99);
            const auto settle = [&streams] {
                streams.settle_output();
                streams.settle_error();
            };
            std::fputs("Data [01/16] : head\t", stdout);
            std::fflush(stdout);
            std::fputs("FILENAME = xband/f\n", stderr);
            if (zt::read_file(out) != "" || zt::read_file(err) != "")
                ::_exit(3);
            settle();
            if (zt::read_file(out) != "Data [01/16] : head\t" || zt::read_file(err) != "FILENAME = xband/f\n")
                ::_exit(4);
            std::fputs("FILENAME = dump/a\n", stderr);
            const prog::StreamMark asked = streams.mark();
            std::fputs("FILENAME = xband/g\n", stderr);
            streams.at_mark(asked, [] { std::fputs("Archive write error: dump/a: No space left on device\n", stderr); });
            settle();
            if (zt::read_file(err) != "FILENAME = xband/f\nFILENAME = dump/a\n"
                                       "Archive write error: dump/a: No space left on device\n"
                                       "FILENAME = xband/g\n")
                ::_exit(5);
            std::fputs("Exiting\n", stderr);
        }  // the streams' end writes the rest
        std::exit(0);
    }
    int st = 0;
    ::waitpid(pid, &st, 0);
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 0);
    EXPECT_TRUE(zt::read_file(err).ends_with("FILENAME = xband/g\nExiting\n"));
}

// A program that aborts writes what it has gathered first: its last report
// is not lost.
TEST(GatheredStandardOutput, AnAbortWritesWhatIsGathered)
{
    zt::TempDir dir;
    const std::string out = dir.file("out"), err = dir.file("err");
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (o < 0 || e < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0)
            ::_exit(99);
        prog::StandardStreams streams;
        if (!streams.output_gathered())
            ::_exit(99);
        std::fputs("Data [01/16] : head\t", stdout);
        std::fflush(stdout);
        std::fputs("invariant broken\n", stderr);
        std::abort();
    }
    int st = 0;
    ::waitpid(pid, &st, 0);
    ASSERT_TRUE(WIFSIGNALED(st));
    EXPECT_EQ(WTERMSIG(st), SIGABRT);
    EXPECT_EQ(zt::read_file(out), "Data [01/16] : head\t");
    EXPECT_EQ(zt::read_file(err), "invariant broken\n");
}

TEST(GatheredStandardOutput, LeavesATerminalLineByLine)
{
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
        GTEST_SKIP() << "no pseudo-terminal here";
    const std::string slave = ::ptsname(master);
    zt::TempDir dir;
    const std::string result = dir.file("result");
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::open(slave.c_str(), O_RDWR | O_NOCTTY);
        if (fd < 0 || ::dup2(fd, 1) < 0)
            ::_exit(99);
        ::_exit(prog::StandardStreams().output_gathered() ? 1 : 0);
    }
    int st = 0;
    ::waitpid(pid, &st, 0);
    ::close(master);
    EXPECT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 0) << "standard output on a terminal was gathered";
}

// A dump packet of 3000 bytes (dump data, the given sequence flags) in a
// record stamped 12:34:0<count>.
pf::PacketRecord big_dump_packet(unsigned seq_flag, unsigned count)
{
    pf::PacketRecord r(prog::rec::APID_DUMP, 3, count, 3000,
                       {0x20, 0x06, 0x02, 0x45, 0x12, 0x34, static_cast<unsigned char>(count), 0x00, 0x00});
    r.pkt(prog::rec::PKT_DUMP_SEQ) = static_cast<unsigned char>(seq_flag | 0x15);
    r.pkt(prog::rec::PKT_DUMP_MARK) = 0xE5;
    return r;
}

// The dump file's flush after each packet waits for the run's settle. When
// it fails, its report comes where the flush was asked for (the first time,
// when asked again before the wait), also when the file is closed first
// because the next dump starts: the run's one file of standard output and
// error reads as if the flush had been done at once.
TEST(RunOutputs, ADumpFlushThatFailsAtTheSettleIsReportedWhereItWasAskedFor)
{
    zt::TempDir dir;
    const std::string out_path = dir.file("out");
    const std::string dumps = dir.file("dump") + "/";
    ASSERT_EQ(::mkdir(dumps.c_str(), 0755), 0);
    // Packets larger than the file-size limit, which standard output's file
    // stays below: every flush of a dump fails.
    const auto first = big_dump_packet(0xC0, 1), second = big_dump_packet(0xC0, 2),
               second_end = big_dump_packet(0x80, 3);
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || ::dup2(fd, 1) < 0 || ::dup2(fd, 2) < 0)
            ::_exit(99);
        ::close(fd);
        ::setenv("DUMP_ARCHIVE", dumps.c_str(), 1);
        prog::begin_archive_run();
        {
            prog::RunOutputs out;
            if (!out.streams.output_gathered())
                ::_exit(98);
            prog::ArchiveSet &archives = out.open_archives(nullptr);
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit small{};
            ::getrlimit(RLIMIT_FSIZE, &small);
            small.rlim_cur = 2048;
            ::setrlimit(RLIMIT_FSIZE, &small);
            std::fputs("DMP C0\t", stdout);
            std::fflush(stdout);
            prog::capture_dump(archives.dump, first.record());
            std::fputs("tail\nDMP C0\t", stdout);
            std::fflush(stdout);
            prog::capture_dump(archives.dump, second.record());  // closes the first dump's file
            std::fputs("tail\nDMP 80\t", stdout);
            std::fflush(stdout);
            prog::capture_dump(archives.dump, second_end.record());  // asked again before the wait
            std::fputs("tail\n", stdout);
            out.settle();
        }
        std::exit(0);
    }
    int st = 0;
    ::waitpid(pid, &st, 0);
    ASSERT_TRUE(WIFEXITED(st));
    ASSERT_EQ(WEXITSTATUS(st), 0);
    const std::string a = dumps + prog::archive_name(first.record()), b = dumps + prog::archive_name(second.record());
    const std::string too_large = std::strerror(EFBIG);
    EXPECT_EQ(zt::read_file(out_path), "DMP C0\tFILENAME = " + a + "\nArchive write error: " + a + ": " + too_large +
                                           "\ntail\nDMP C0\tFILENAME = " + b + "\nArchive write error: " + b + ": " +
                                           too_large + "\ntail\nDMP 80\ttail\n");
}

} // namespace
