// Archive files: day-of-year conversion, names, creation, the same-name case.
#include "filing/archive_file.h"
#include "filing/dump_capture.h"
#include "output/gathered_output.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "process.h"
#include "prog_fixture.h"

namespace {

using Time = std::array<unsigned char, 9>;

TEST(Archive, DayOfYearToMonthAndDay)
{
    struct Case {
        int year, doy, month, day;
    };
    const Case cases[] = {
        {2006, 60, 3, 1},   {2008, 60, 2, 29}, {2006, 366, 13, 1}, {2005, 400, 13, 35},
        {2006, 0, 1, 0},    {2006, 1, 1, 1},   {2006, 31, 1, 31},  {2006, 365, 12, 31},
        {2008, 366, 12, 31}, {2100, 60, 2, 29}, {2006, 245, 9, 2},
    };
    for (const Case &c : cases) {
        std::uint8_t m = 0, d = 0;
        prog::doy2sensible_values(c.year, c.doy, m, d);
        EXPECT_EQ(m, c.month) << c.year << " day " << c.doy;
        EXPECT_EQ(d, c.day) << c.year << " day " << c.doy;
    }
}

TEST(Archive, NamesFromTheRecordTime)
{
    struct Case {
        Time time;
        const char *start;  // operator's start time for the month and day, or ""
        const char *name;
    };
    const Case cases[] = {
        {{0x20, 0x06, 0x02, 0x45, 0x12, 0x34, 0x56, 0x78, 0x90}, "", "20060902_1234567890"},
        {{0x20, 0x06, 0x00, 0x60, 0x00, 0x00, 0x00, 0x00, 0x00}, "", "20060301_0000000000"},
        {{0x20, 0x08, 0x00, 0x60, 0x23, 0x59, 0x59, 0x99, 0x99}, "", "20080229_2359599999"},
        {{0x20, 0x06, 0x03, 0x66, 0x01, 0x02, 0x03, 0x04, 0x05}, "", "20061301_0102030405"},
        // month and day from the operator's start time
        {{0x20, 0x06, 0x02, 0x45, 0x12, 0x34, 0x56, 0x78, 0x90}, "20010827100900",
         "20060827_1234567890"},
        // typed text that is not digits never goes into a path
        {{0x20, 0x06, 0x02, 0x45, 0x12, 0x34, 0x56, 0x78, 0x90}, "2001/../00900",
         "20060902_1234567890"},
    };
    for (const Case &c : cases) {
        pf::PacketRecord r(prog::rec::APID_STS1, 3, 1, 32, c.time);
        EXPECT_EQ(prog::archive_name(r.record(), prog::PassTime::parse(c.start).value().month_day()), c.name);
    }
}

std::string bytes_of(const std::vector<unsigned char> &v)
{
    return std::string(v.begin(), v.end());
}

TEST(Archive, OpenFileCreatesReplacesAndContinues)
{
    zt::TempDir dir;
    const std::string name = dir.file("20060902_1234567890");
    zt::write_file(name, "left by an earlier run");
    // a new run begins after that file was last changed (past the coarse
    // clock's tick that stamps file changes)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    prog::begin_archive_run();

    pf::PacketRecord a(prog::rec::APID_STS1, 3, 1), b(prog::rec::APID_STS2, 3, 2), c(prog::rec::APID_MD1, 1, 3);
    prog::ArchiveFile sband(dir.prefix()), xband(dir.prefix());
    testing::internal::CaptureStderr();
    sband.start(a.record());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "FILENAME = " + name + "\n");
    ASSERT_TRUE(sband.is_open());
    EXPECT_EQ(sband.name(), name);
    sband.write(a.record().packet());

    // Same record time again in this run: the file is continued, not emptied;
    // another kind under the same name (shared directory) continues it too,
    // and neither stream overwrites what the other wrote.
    sband.start(a.record());
    sband.write(b.record().packet());
    sband.flush();
    xband.start(c.record());
    xband.write(c.record().packet());
    xband.flush();
    sband.write(a.record().packet());
    sband.flush();
    EXPECT_EQ(zt::read_file(name),
              bytes_of(a.packet()) + bytes_of(b.packet()) + bytes_of(c.packet()) + bytes_of(a.packet()));
}

TEST(Archive, FailedOpenLeavesTheKindWithoutAFile)
{
    zt::TempDir dir;
    const std::string sub = dir.file("sub");
    ASSERT_EQ(::mkdir(sub.c_str(), 0700), 0);
    pf::PacketRecord a(prog::rec::APID_STS1, 3, 1);
    prog::ArchiveFile f(sub + "/");
    f.start(a.record());
    ASSERT_TRUE(f.is_open());
    ASSERT_EQ(std::rename(sub.c_str(), dir.file("gone").c_str()), 0);  // the directory goes away
    testing::internal::CaptureStderr();
    f.start(a.record());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "FILENAME = " + sub + "/20060902_1234567890\nBad file open\n");
    EXPECT_FALSE(f.is_open());
    EXPECT_EQ(f.write(a.record().packet()), 0u);
    // what the kind could not file is counted for the run's end
    EXPECT_TRUE(f.ever_failed());
    EXPECT_EQ(f.lost(), 1u);
}

// A file another running program holds (its lock) is left to it: the run
// files under a name of its own beside it and says so; a later start under
// the same name continues the run's own file. A link under the name is not
// followed.
TEST(Archive, FileAnotherProgramFilesIntoIsLeftToIt)
{
    zt::TempDir dir;
    const std::string name = dir.file("20060902_1234567890");
    const std::string own = name + "." + std::to_string(::getpid());
    zt::write_file(name, "another program's packets");
    const int other = ::open(name.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);  // another open file: another program's lock

    pf::PacketRecord a(prog::rec::APID_STS1, 3, 1), b(prog::rec::APID_STS2, 3, 2);
    prog::ArchiveFile f(dir.prefix());
    testing::internal::CaptureStderr();
    f.start(a.record());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "FILENAME = " + name + "\nArchive file in use by another program: " + name + "; filing into " + own +
                  "\n");
    ASSERT_TRUE(f.is_open());
    EXPECT_EQ(f.name(), own);
    f.write(a.record().packet());
    testing::internal::CaptureStderr();
    f.start(a.record());
    testing::internal::GetCapturedStderr();
    f.write(b.record().packet());
    f.close();
    EXPECT_FALSE(f.ever_failed());
    EXPECT_EQ(zt::read_file(name), "another program's packets");
    EXPECT_EQ(zt::read_file(own), bytes_of(a.packet()) + bytes_of(b.packet()));
    ::close(other);

    // a link under the next name: not followed, reported like any file that
    // cannot be opened
    const std::string linked = dir.file("20060902_1234000000");
    ASSERT_EQ(::symlink(name.c_str(), linked.c_str()), 0);
    pf::PacketRecord c(prog::rec::APID_STS1, 3, 1, 32, {0x20, 0x06, 0x02, 0x45, 0x12, 0x34, 0x00, 0x00, 0x00});
    testing::internal::CaptureStderr();
    f.start(c.record());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "FILENAME = " + linked + "\nBad file open\n");
    EXPECT_FALSE(f.is_open());
    EXPECT_EQ(zt::read_file(name), "another program's packets");
}

TEST(Archive, LongNamesAreNeitherCutNorOverrun)
{
    zt::TempDir dir;
    std::string deep = dir.path();
    for (int i = 0; i < 6; ++i) {
        deep += "/" + std::string(60, static_cast<char>('a' + i));
        ASSERT_EQ(::mkdir(deep.c_str(), 0700), 0);
    }
    pf::PacketRecord a(prog::rec::APID_STS1, 3, 1);
    prog::ArchiveFile f(deep + "/");
    f.start(a.record());
    ASSERT_TRUE(f.is_open());
    EXPECT_GT(f.name().size(), 300u);
    EXPECT_EQ(f.name(), deep + "/20060902_1234567890");
}

// A write that fails part of the way (here: the file size limit, EFBIG)
// cuts the file back to its last whole packet, is reported once, and the
// file takes nothing more.
TEST(Archive, FailedWriteLeavesWholePacketsOnly)
{
    zt::TempDir dir;
    std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    const std::vector<unsigned char> packet = pf::PacketRecord(prog::rec::APID_STS1, 3, 1, 300).packet();
    prog::ArchiveFile f(dir.prefix());
    testing::internal::CaptureStderr();
    f.start(pf::PacketRecord(prog::rec::APID_STS1, 3, 1).record());
    rlimit small = old;
    small.rlim_cur = 1000;  // room for three packets and a third of the fourth
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(f.write(packet), packet.size());
    f.flush();
    EXPECT_EQ(f.write(packet), 0u);
    f.close();
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, SIG_DFL);
    const std::string name = dir.file("20060902_1234567890");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "FILENAME = " + name + "\nArchive write error: " + name + ": " + std::strerror(EFBIG) + "\n");
    EXPECT_EQ(zt::read_file(name), bytes_of(packet) + bytes_of(packet) + bytes_of(packet));
    // the two packets of the failed write and the one after it
    EXPECT_EQ(f.lost(), 3u);
    EXPECT_TRUE(f.ever_failed());
}

// A dump packet with the dump mark and the given sequence flag.
pf::PacketRecord dump_packet(unsigned seq_flag, unsigned count, unsigned char mark = 0xE5,
                             unsigned char second = 0)
{
    pf::PacketRecord r(prog::rec::APID_DUMP, 3, count, 40,
                       {0x20, 0x06, 0x02, 0x45, 0x12, 0x34, second, 0x00, 0x00});
    r.pkt(prog::rec::PKT_DUMP_SEQ) = static_cast<unsigned char>(seq_flag | 0x15);
    r.pkt(prog::rec::PKT_DUMP_MEMID) = 0x3C;
    r.pkt(prog::rec::PKT_DUMP_MARK) = mark;
    return r;
}

TEST(DumpCapture, OneDumpPerFile)
{
    zt::TempDir dir;
    prog::ArchiveFile dmp(dir.prefix());
    // continuation before any start: not filed
    auto lost = dump_packet(0x00, 1, 0xE5, 0x01);
    auto f = prog::capture_dump(dmp, lost.record());
    EXPECT_TRUE(f.dump_data);
    EXPECT_EQ(f.seq_flag, 0x00u);
    EXPECT_EQ(f.memory_id, 0x3Cu);
    EXPECT_FALSE(dmp.is_open());

    auto first = dump_packet(0x40, 2, 0xE5, 0x02), middle = dump_packet(0x00, 3, 0xE0, 0x03),
         unmarked = dump_packet(0x00, 4, 0xD5, 0x04), last = dump_packet(0x80, 5, 0xEF, 0x05),
         whole = dump_packet(0xC0, 6, 0xE1, 0x06), after = dump_packet(0x80, 7, 0xE1, 0x07);
    for (auto *p : {&first, &middle, &unmarked, &last, &whole, &after})
        prog::capture_dump(dmp, p->record());
    EXPECT_FALSE(prog::dump_fields(unmarked.record()).dump_data);

    EXPECT_EQ(zt::list_dir(dir.path()),
              (std::vector<std::string>{"20060902_1234020000", "20060902_1234060000"}));
    // the first dump's file is complete (flushed, closed) when the second starts
    EXPECT_EQ(zt::read_file(dir.file("20060902_1234020000")),
              bytes_of(first.packet()) + bytes_of(middle.packet()) + bytes_of(last.packet()));
    // the current one's flush after each packet is put off to the next wait
    EXPECT_EQ(zt::read_file(dir.file("20060902_1234060000")), "");
    dmp.settle();
    EXPECT_EQ(zt::read_file(dir.file("20060902_1234060000")),
              bytes_of(whole.packet()) + bytes_of(after.packet()));
}

TEST(DumpCapture, LengthFieldClaimingMoreThanTheRecordIsCut)
{
    zt::TempDir dir;
    prog::ArchiveFile dmp(dir.prefix());
    auto p = dump_packet(0xC0, 1);
    p.set_packet_field(0xFFF0);  // claims 65527 bytes; the record holds 40
    prog::capture_dump(dmp, p.record());
    dmp.settle();
    EXPECT_EQ(zt::read_file(dir.file("20060902_1234000000")),
              std::string(p.bytes.begin() + prog::rec::OFF_UNIT, p.bytes.end()));
}

} // namespace
