// Archive files: a run continues a file it started under a name it used
// before, whether that start is among the latest it remembers by name or
// older (known by the file's change time), so that its memory does not grow
// with the length of the pass and nothing filed is emptied.
#include "archive_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "process.h"
#include "prog_fixture.h"

namespace {

// A status packet stamped 2006 day 245 12:34, with the seconds and fraction
// bytes taken from n: a different file name for every n.
pf::PacketRecord stamped(unsigned n)
{
    return pf::PacketRecord(rec::APID_STS1, 3, n & 0x3FFF, 32,
                            {0x20, 0x06, 0x02, 0x45, 0x12, 0x34, static_cast<unsigned char>(n >> 16),
                             static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n)});
}

// Starts `count` files under names that differ from every other start.
void start_others(prog::ArchiveFile &f, unsigned first, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        f.start(stamped(first + static_cast<unsigned>(i)).record());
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
    // a's start is the oldest of the latest ARCHIVE_RECENT_NAMES: continued.
    start_others(other, 1, prog::ARCHIVE_RECENT_NAMES - 1);
    sband.start(a.record());
    sband.write(a.record().packet());
    sband.flush();
    EXPECT_EQ(zt::read_file(a_name), one + one);

    // One start more than are remembered since a's last start: a's file is
    // known by its change time and still continued.
    start_others(other, 0x10000, prog::ARCHIVE_RECENT_NAMES);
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

} // namespace
