// The join of a refill's archive files into a pass: new packets go in after
// the packets the pass holds before them, or make a new file; packets the
// pass holds are never taken twice, and no packet of the pass is lost,
// emptied or changed, whatever the refill file is like.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "join.h"
#include "process.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using What = refill::JoinOutcome::What;

// A telemetry packet of `len` bytes in all: APID, sequence flags and count,
// and a fill that tells packets apart.
Bytes packet(unsigned apid, unsigned count, std::size_t len = 24, unsigned flags = 3)
{
    Bytes p(len);
    p[0] = static_cast<std::uint8_t>(apid >> 8 & 7);
    p[1] = static_cast<std::uint8_t>(apid);
    p[2] = static_cast<std::uint8_t>(flags << 6 | (count >> 8 & 0x3F));
    p[3] = static_cast<std::uint8_t>(count);
    p[4] = static_cast<std::uint8_t>((len - 7) >> 8);
    p[5] = static_cast<std::uint8_t>(len - 7);
    for (std::size_t i = 6; i < len; ++i)
        p[i] = static_cast<std::uint8_t>(count * 7 + i);
    return p;
}

std::string cat(const std::vector<Bytes> &ps)
{
    std::string s;
    for (const Bytes &p : ps)
        s.append(p.begin(), p.end());
    return s;
}

// A pass and a refill, each with sband/, xband/ and dump/.
struct Fixture {
    zt::TempDir dir;
    refill::ArchiveDirs pass, refill;
    Fixture()
    {
        for (const char *d : {"pass", "refill"})
            for (const char *k : {"", "/sband", "/xband", "/dump"})
                ::mkdir(dir.file(std::string(d) + k).c_str(), 0777);
        pass = {dir.file("pass/sband/"), dir.file("pass/xband/"), dir.file("pass/dump/")};
        refill = {dir.file("refill/sband/"), dir.file("refill/xband/"), dir.file("refill/dump/")};
    }
    refill::JoinResult join() const { return refill::join_refill(pass, refill); }
};

const unsigned MD = 0x1CA, STS = 0x5C4;
const char *const NAME = "20060902_1234560625";
const char *const LATER = "20060902_1234590000";

TEST(RefillJoin, NewPacketsGoInAfterTheHeldPacketsBeforeThem)
{
    // A group cut short in its file goes on where it stopped (the refill's
    // file of the same name); S-band packets go on in the file that holds
    // the packets before them, under whatever name the refill's file has;
    // packets lost inside a file go back between their neighbours.
    Fixture f;
    const auto a = packet(MD, 1, 40, 1), b = packet(MD, 2, 40, 0), c = packet(MD, 3, 40, 0), d = packet(MD, 4, 40, 2);
    std::vector<Bytes> s;
    for (unsigned i = 0; i < 8; ++i)
        s.push_back(packet(STS, i));
    zt::write_file(f.pass.xband + NAME, cat({a, b}));
    zt::write_file(f.pass.sband + NAME, cat({s[0], s[1], s[4], s[5]}));
    zt::write_file(f.refill.xband + NAME, cat({a, b, c, d}));
    zt::write_file(f.refill.sband + LATER, cat({s[1], s[2], s[3], s[4], s[5], s[6], s[7]}));

    const auto r = f.join();
    ASSERT_TRUE(r.all_joined()) << r.unreadable;
    EXPECT_EQ(zt::read_file(f.pass.xband + NAME), cat({a, b, c, d}));
    EXPECT_EQ(zt::read_file(f.pass.sband + NAME), cat(s));
    EXPECT_EQ(zt::list_dir(f.pass.sband), std::vector<std::string>{NAME});
    ASSERT_EQ(r.files.size(), 2u);
    EXPECT_EQ(r.files[0].held, 3u);   // sband first: s1, s4, s5
    EXPECT_EQ(r.files[0].placed.size(), 1u);
    EXPECT_EQ(r.files[0].placed[0].packets, 4u);
    EXPECT_EQ(r.files[1].placed[0].pass_file, f.pass.xband + NAME);
    EXPECT_EQ(r.files[1].placed[0].packets, 2u);

    // Joining again: everything is held, nothing changes.
    const auto again = f.join();
    ASSERT_TRUE(again.all_joined());
    for (const auto &o : again.files)
        EXPECT_EQ(o.what, What::nothing_new) << o.refill_file;
    EXPECT_EQ(zt::read_file(f.pass.sband + NAME), cat(s));
    // No file in the making is left behind.
    EXPECT_EQ(zt::list_dir(f.pass.xband), std::vector<std::string>{NAME});
}

TEST(RefillJoin, PacketsBeforeAnyHeldOneMakeANewFileUnderTheRefillName)
{
    Fixture f;
    const auto d1 = packet(0x320, 1, 64, 1), d2 = packet(0x320, 2, 64, 0), d3 = packet(0x320, 3, 64, 2);
    const auto x = packet(MD, 9, 40, 3);
    zt::write_file(f.pass.xband + NAME, cat({x}));
    zt::write_file(f.refill.dump + LATER, cat({d1, d2, d3}));
    // A refill file that starts before the pass's file and reaches into it.
    const auto w = packet(MD, 8, 40, 3);
    zt::write_file(f.refill.xband + "20060902_1234550000", cat({w, x}));

    const auto r = f.join();
    ASSERT_TRUE(r.all_joined());
    EXPECT_EQ(zt::read_file(f.pass.dump + LATER), cat({d1, d2, d3}));
    EXPECT_EQ(zt::read_file(f.pass.xband + "20060902_1234550000"), cat({w}));
    EXPECT_EQ(zt::read_file(f.pass.xband + NAME), cat({x}));
    for (const auto &o : r.files) {
        ASSERT_EQ(o.placed.size(), 1u);
        EXPECT_TRUE(o.placed[0].new_file);
    }
}

TEST(RefillJoin, RefusedRefillFilesLeaveThePassAsItWas)
{
    const auto a = packet(MD, 1, 40, 1), b = packet(MD, 2, 40, 0), c = packet(MD, 3, 40, 2);
    const auto other = packet(MD, 7, 40, 3);
    const std::string whole = cat({a, b, c});
    const struct {
        const char *name;
        std::string refill_file;   // in the refill's xband/ under NAME
        bool lock_pass_file;
        const char *why;
    } cases[] = {
        {"TornTail", whole.substr(0, whole.size() - 5), false, "not whole: its packets end at byte 80 of 115"},
        {"NotTelemetryPackets", cat({a}) + std::string(40, '\xFF'), false, "not whole: its packets end at byte 40"},
        {"NameTakenByOtherPackets", cat({other, a, b, c}), false, "with other packets"},
        {"PassFileInUse", whole, true, "is in use by a running program"},
    };
    for (const auto &c_ : cases) {
        Fixture f;
        zt::write_file(f.pass.xband + NAME, cat({a}));
        zt::write_file(f.refill.xband + NAME, c_.refill_file);
        int fd = -1;
        if (c_.lock_pass_file) {
            fd = ::open((f.pass.xband + NAME).c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_EQ(::flock(fd, LOCK_EX), 0);
        }
        const auto r = f.join();
        if (fd >= 0)
            ::close(fd);
        EXPECT_FALSE(r.all_joined()) << c_.name;
        ASSERT_EQ(r.files.size(), 1u) << c_.name;
        EXPECT_EQ(r.files[0].what, What::refused) << c_.name;
        EXPECT_NE(r.files[0].why.find(c_.why), std::string::npos) << c_.name << ": " << r.files[0].why;
        EXPECT_EQ(zt::read_file(f.pass.xband + NAME), cat({a})) << c_.name;
        EXPECT_EQ(zt::list_dir(f.pass.xband), std::vector<std::string>{NAME}) << c_.name;
    }
}

TEST(RefillJoin, AMissingDirectoryIsUnreadable)
{
    Fixture f;
    f.refill.dump = f.dir.file("absent/");
    const auto r = f.join();
    EXPECT_FALSE(r.all_joined());
    EXPECT_NE(r.unreadable.find("absent"), std::string::npos) << r.unreadable;
}

} // namespace
