// Archive files: a run continues a file it started under a name it used
// before, however many other files it has started since, so that nothing
// filed is emptied; a new run replaces it.
#include "filing/archive_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include <unistd.h>
#include <thread>

#include "process.h"
#include "prog_fixture.h"

namespace {

// A status packet stamped 2006 day 245 12:34, with the seconds and fraction
// bytes taken from n: a different file name for every n.
pf::PacketRecord stamped(unsigned n)
{
    return pf::PacketRecord(prog::rec::APID_STS1, 3, n & 0x3FFF, 32,
                            {0x20, 0x06, 0x02, 0x45, 0x12, 0x34, static_cast<unsigned char>(n >> 16),
                             static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n)});
}

// Starts `count` files under names that differ from every other start.
void start_others(prog::ArchiveFile &f, unsigned first, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        f.start(stamped(first + static_cast<unsigned>(i)).record());
}

std::string text_of(const std::vector<unsigned char> &v)
{
    return std::string(v.begin(), v.end());
}

TEST(ArchiveRecentNames, ContinuedWithinTheLatestStartsAndBeyond)
{
    zt::TempDir dir;
    const pf::PacketRecord a = stamped(0);
    const std::string a_name = dir.file(prog::archive_name(a.record()));
    const std::vector<unsigned char> packet = a.packet();
    const std::string one(packet.begin(), packet.end());
    prog::ArchiveFile sband(dir.prefix()), other(dir.prefix());

    testing::internal::CaptureStderr();
    sband.start(a.record());
    sband.write(a.record().packet());
    // Continued after many other starts of the run.
    start_others(other, 1, 3000);
    sband.start(a.record());
    sband.write(a.record().packet());
    sband.flush();
    EXPECT_EQ(zt::read_file(a_name), one + one);

    // And after as many again, with the clock moved on.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    start_others(other, 0x10000, 1024);
    sband.start(a.record());
    sband.write(a.record().packet());
    sband.flush();
    EXPECT_EQ(zt::read_file(a_name), one + one + one);

    // In a new run the same name is one left by an earlier run: replaced.
    sband.close();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    prog::begin_archive_run();
    sband.start(a.record());
    sband.write(a.record().packet());
    sband.flush();
    other.close();
    sband.close();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(zt::read_file(a_name), one);
}


// A file this run did not open is another program's when it was created or
// changed since the run began, even with no lock on it any more (a run
// beside this one that has closed it): left to it like a locked one. A file
// with a second name (a hard link) is neither emptied nor continued. A file
// left by an earlier run is emptied.
TEST(ArchiveRecentNames, OnlyFilesOfThisRunAreContinued)
{
    zt::TempDir dir;
    const std::string earlier = dir.file("20060902_1234000000");
    zt::write_file(earlier, "an earlier run's packets");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    prog::begin_archive_run();

    const std::string name = dir.file("20060902_1234563412");
    const std::string own = name + "." + std::to_string(::getpid());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a clock tick after the run began
    zt::write_file(name, "packets of a run beside this one");
    const pf::PacketRecord a = stamped(0x563412), b = stamped(0), c = stamped(0x110000);
    prog::ArchiveFile f(dir.prefix());
    testing::internal::CaptureStderr();
    f.start(a.record());
    f.write(a.record().packet());
    f.start(b.record());  // the earlier run's file: emptied
    f.write(b.record().packet());
    f.start(a.record());  // the run's own file beside the other: continued
    f.write(a.record().packet());

    const std::string linked = dir.file("20060902_1234110000");
    const std::string second_name = dir.file("elsewhere");
    zt::write_file(second_name, "a file with two names");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    prog::begin_archive_run();  // a new run: the file is not of this run, but has two names
    ASSERT_EQ(::link(second_name.c_str(), linked.c_str()), 0);
    f.start(c.record());
    EXPECT_FALSE(f.is_open());
    f.close();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "FILENAME = " + name + "\nArchive file in use by another program: " + name + "; filing into " + own +
                  "\nFILENAME = " + earlier + "\nFILENAME = " + name +
                  "\nArchive file in use by another program: " + name + "; filing into " + own +
                  "\nFILENAME = " + linked + "\nBad file open\n");
    EXPECT_EQ(zt::read_file(name), "packets of a run beside this one");
    EXPECT_EQ(zt::read_file(own), text_of(a.packet()) + text_of(a.packet()));
    EXPECT_EQ(zt::read_file(earlier), text_of(b.packet()));
    EXPECT_EQ(zt::read_file(linked), "a file with two names");
}

} // namespace
