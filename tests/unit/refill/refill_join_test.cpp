// The join of a refill's archive files into a pass: the pass's packets with
// the refill's new ones put in at their place, laid out in files by merge's
// filing rules; packets the pass holds are never taken twice nor lost, and
// a join that stops anywhere (a crash, a failed call) is finished by the
// next one, which leaves nothing in the making behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "join.h"
#include "process.h"

// The calls by which the join changes the pass and reads directories,
// interposed in this test program: a test arms one to stop the join at its
// Nth such call, by a crash (the process ends there, before or after the
// call) or by a failure (EIO).
namespace {
enum class Stop { none, crash_before, crash_after, fail };
Stop g_stop = Stop::none;
int g_at = 0;     // the call to stop at, from 1
int g_calls = 0;  // changing calls so far
int g_readdir_fail_at = 0, g_readdirs = 0;
bool g_no_renameat2 = false;   // a file system without renameat2: EINVAL

template <typename F, typename... A> int interposed(F real, A... args)
{
    if (g_stop == Stop::none || ++g_calls != g_at)
        return real(args...);
    if (g_stop == Stop::crash_before)
        ::_exit(77);
    if (g_stop == Stop::fail) {
        errno = EIO;
        return -1;
    }
    const int rc = real(args...);
    ::_exit(77);
    return rc;
}
} // namespace

extern "C" {
int rename(const char *a, const char *b) noexcept
{
    static const auto real = reinterpret_cast<int (*)(const char *, const char *)>(::dlsym(RTLD_NEXT, "rename"));
    return interposed(real, a, b);
}
int renameat2(int d1, const char *a, int d2, const char *b, unsigned flags) noexcept
{
    static const auto real = reinterpret_cast<int (*)(int, const char *, int, const char *, unsigned)>(::dlsym(RTLD_NEXT, "renameat2"));
    if (g_no_renameat2) {
        errno = EINVAL;
        return -1;
    }
    return interposed(real, d1, a, d2, b, flags);
}
int unlink(const char *a) noexcept
{
    static const auto real = reinterpret_cast<int (*)(const char *)>(::dlsym(RTLD_NEXT, "unlink"));
    return interposed(real, a);
}
int link(const char *a, const char *b) noexcept
{
    static const auto real = reinterpret_cast<int (*)(const char *, const char *)>(::dlsym(RTLD_NEXT, "link"));
    return interposed(real, a, b);
}
struct dirent *readdir(DIR *d)
{
    static auto real = reinterpret_cast<struct dirent *(*)(DIR *)>(::dlsym(RTLD_NEXT, "readdir"));
    if (g_readdir_fail_at != 0 && ++g_readdirs == g_readdir_fail_at) {
        errno = EIO;
        return nullptr;
    }
    return real(d);
}
}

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

const unsigned MD = 0x1CA, STS = 0x5C4, DUMP = 0x320;

// A mission-data segment of group `mid` (flags 1 first, 0 continuation, 2
// last); msf and ssf mark no start, so merge starts a file at a first
// segment whose mid differs from the last one's.
Bytes segment(unsigned mid, unsigned count, unsigned flags)
{
    Bytes p = packet(MD, count, 80, flags);
    p[26] = static_cast<std::uint8_t>(mid >> 8);
    p[27] = static_cast<std::uint8_t>(mid);
    p[28] = p[34] = 0;
    return p;
}

// A dump part (0x40 first, 0x00 middle, 0x80 last) with the dump mark.
Bytes dump_part(unsigned count, unsigned part)
{
    Bytes p = packet(DUMP, count, 64);
    p[12] = static_cast<std::uint8_t>(part);
    p[19] = 0xE0;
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
    // Every name in the pass's directories (hidden ones too), and the
    // contents of its files, for comparing whole passes.
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (const std::string &d : {pass.sband, pass.xband, pass.dump})
            for (const std::string &n : zt::list_dir(d))
                out.push_back(d + n);
        return out;
    }
    std::vector<std::pair<std::string, std::string>> files() const
    {
        std::vector<std::pair<std::string, std::string>> out;
        for (const std::string &n : names())
            out.emplace_back(n, zt::read_file(n));
        return out;
    }
};

const char *const NAME = "20060902_1234560625";
const char *const NEXT = "20060902_1234580000";
const char *const LATER = "20060902_1234590000";

TEST(RefillJoin, NewPacketsGoInAtTheirPlaceInThePassFiles)
{
    // A group cut short in its file goes on where it stopped; S-band
    // packets lost inside a file go back between their neighbours.
    Fixture f;
    const auto a = segment(5, 1, 1), b = segment(5, 2, 0), c = segment(5, 3, 0), d = segment(5, 4, 2);
    std::vector<Bytes> s;
    for (unsigned i = 0; i < 8; ++i)
        s.push_back(packet(STS, i));
    zt::write_file(f.pass.xband + NAME, cat({a, b}));
    zt::write_file(f.pass.sband + NAME, cat({s[0], s[1], s[4], s[5]}));
    zt::write_file(f.refill.xband + NAME, cat({a, b, c, d}));
    zt::write_file(f.refill.sband + LATER, cat({s[1], s[2], s[3], s[4], s[5], s[6], s[7]}));

    const auto r = f.join();
    ASSERT_TRUE(r.all_joined()) << r.error;
    EXPECT_EQ(zt::read_file(f.pass.xband + NAME), cat({a, b, c, d}));
    EXPECT_EQ(zt::read_file(f.pass.sband + NAME), cat(s));
    EXPECT_EQ(zt::list_dir(f.pass.sband), std::vector<std::string>{NAME});
    ASSERT_EQ(r.files.size(), 2u);
    EXPECT_EQ(r.files[0].held, 3u);   // sband first: s1, s4, s5
    ASSERT_EQ(r.files[0].placed.size(), 1u);
    EXPECT_EQ(r.files[0].placed[0].packets, 4u);
    EXPECT_FALSE(r.files[0].placed[0].new_file);
    EXPECT_EQ(r.files[1].placed[0].pass_file, f.pass.xband + NAME);
    EXPECT_EQ(r.files[1].placed[0].packets, 2u);

    // Joining again: everything is held, nothing changes.
    const auto files = f.files();
    const auto again = f.join();
    ASSERT_TRUE(again.all_joined());
    for (const auto &o : again.files)
        EXPECT_EQ(o.what, What::nothing_new) << o.refill_file;
    EXPECT_EQ(f.files(), files);
}

TEST(RefillJoin, ARefilledGroupStartTakesItsLaterSegmentsOutOfTheFileBefore)
{
    // The first segment of group 6 was lost: merge filed its later segments
    // into group 5's file. The refill (from the start of group 5's file, so
    // it begins with group 5's last segment) brings the first segment; the
    // group then has a file of its own, under the refill's name for it, and
    // group 5's file ends with its last segment, as in an uncut run. The
    // same for a dump whose first part was lost.
    Fixture f;
    const auto g5a = segment(5, 1, 1), g5b = segment(5, 2, 2);
    const auto g6a = segment(6, 3, 1), g6b = segment(6, 4, 0), g6c = segment(6, 5, 2);
    const auto g7a = segment(7, 6, 1), g7b = segment(7, 7, 2);
    zt::write_file(f.pass.xband + NAME, cat({g5a, g5b, g6b, g6c}));
    zt::write_file(f.pass.xband + LATER, cat({g7a, g7b}));
    zt::write_file(f.refill.xband + "20060902_1234570000", cat({g5b}));
    zt::write_file(f.refill.xband + NEXT, cat({g6a, g6b, g6c}));
    const auto d1 = dump_part(1, 0x40), d2 = dump_part(2, 0x80), e1 = dump_part(3, 0x40), e2 = dump_part(4, 0x00),
               e3 = dump_part(5, 0x80);
    zt::write_file(f.pass.dump + NAME, cat({d1, d2, e2, e3}));
    zt::write_file(f.refill.dump + NEXT, cat({e1, e2}));

    const auto r = f.join();
    ASSERT_TRUE(r.all_joined()) << r.error;
    EXPECT_EQ(zt::list_dir(f.pass.xband), (std::vector<std::string>{NAME, NEXT, LATER}));
    EXPECT_EQ(zt::read_file(f.pass.xband + NAME), cat({g5a, g5b}));
    EXPECT_EQ(zt::read_file(f.pass.xband + NEXT), cat({g6a, g6b, g6c}));
    EXPECT_EQ(zt::read_file(f.pass.xband + LATER), cat({g7a, g7b}));
    EXPECT_EQ(zt::list_dir(f.pass.dump), (std::vector<std::string>{NAME, NEXT}));
    EXPECT_EQ(zt::read_file(f.pass.dump + NAME), cat({d1, d2}));
    EXPECT_EQ(zt::read_file(f.pass.dump + NEXT), cat({e1, e2, e3}));
    ASSERT_EQ(r.moved.size(), 2u);
    EXPECT_EQ(r.moved[0].from, f.pass.xband + NAME);
    EXPECT_EQ(r.moved[0].to, f.pass.xband + NEXT);
    EXPECT_EQ(r.moved[0].packets, 2u);

    const auto files = f.files();
    EXPECT_TRUE(f.join().all_joined());
    EXPECT_EQ(f.files(), files);
}

TEST(RefillJoin, TheSBandFileRollsOverWhereMergeRollsItOver)
{
    // merge starts a new S-band file at the 5,400th STS1 packet. The pass
    // was cut after 3,000; the refill of the rest (its own count starting
    // over) holds one file. Joined, the pass's file ends before the
    // 5,400th, which starts a file named after the refill's file (the time
    // of a packet before it: the packet's own time is in no file name).
    Fixture f;
    std::vector<Bytes> s;
    for (unsigned i = 0; i < 6000; ++i)
        s.push_back(packet(STS, i % 16384));
    const auto range = [&](std::size_t a, std::size_t b) { return cat({s.begin() + static_cast<long>(a), s.begin() + static_cast<long>(b)}); };
    zt::write_file(f.pass.sband + NAME, range(0, 3000));
    zt::write_file(f.refill.sband + LATER, range(2990, 6000));
    const auto r = f.join();
    ASSERT_TRUE(r.all_joined()) << r.error;
    EXPECT_EQ(zt::list_dir(f.pass.sband), (std::vector<std::string>{NAME, LATER}));
    EXPECT_EQ(zt::read_file(f.pass.sband + NAME), range(0, 5399));
    EXPECT_EQ(zt::read_file(f.pass.sband + LATER), range(5399, 6000));
    const auto files = f.files();
    EXPECT_TRUE(f.join().all_joined());
    EXPECT_EQ(f.files(), files);
}

TEST(RefillJoin, RepeatsThatTheProgramFiledAreKept)
{
    // real files an immediate repeat of a status packet: the same bytes
    // twice in one file are two packets of the pass, not a crashed join's
    // copy.
    Fixture f;
    const auto s0 = packet(STS, 0), s1 = packet(STS, 1), s2 = packet(STS, 2), s3 = packet(STS, 3);
    zt::write_file(f.pass.sband + NAME, cat({s0, s1, s1, s2}));
    zt::write_file(f.refill.sband + LATER, cat({s2, s3}));
    const auto r = refill::join_refill(f.pass, f.refill, refill::Rules::real);
    ASSERT_TRUE(r.all_joined()) << r.error;
    EXPECT_EQ(zt::read_file(f.pass.sband + NAME), cat({s0, s1, s1, s2, s3}));
}

TEST(RefillJoin, BandfoldsRulesFileMissionDataOnly)
{
    // bandfold files mission data only: a refill's S-band file is refused;
    // its X-band group goes on in the pass's file.
    Fixture f;
    const auto a = segment(5, 1, 1), b = segment(5, 2, 2), s0 = packet(STS, 0);
    zt::write_file(f.pass.xband + NAME, cat({a}));
    zt::write_file(f.refill.xband + NAME, cat({a, b}));
    zt::write_file(f.refill.sband + NAME, cat({s0}));
    const auto r = refill::join_refill(f.pass, f.refill, refill::Rules::bandfold);
    ASSERT_EQ(r.files.size(), 2u);
    EXPECT_EQ(r.files[0].what, What::refused);
    EXPECT_EQ(r.files[0].why, "the filing rules of the pass (--rules) file no S-band packets");
    EXPECT_EQ(r.files[1].what, What::joined);
    EXPECT_EQ(zt::read_file(f.pass.xband + NAME), cat({a, b}));
    EXPECT_TRUE(zt::list_dir(f.pass.sband).empty());
}

TEST(RefillJoin, RefusedRefillFilesLeaveThePassAsItWas)
{
    const auto a = segment(5, 1, 1), b = segment(5, 2, 0), c = segment(5, 3, 2);
    const auto other = segment(9, 7, 3);
    const std::string whole = cat({a, b, c});
    const struct {
        const char *name;
        std::string refill_file;   // in the refill's xband/ under NAME
        bool lock_pass_file;
        const char *why;
    } cases[] = {
        {"TornTail", whole.substr(0, whole.size() - 5), false, "not whole: its packets end at byte 160 of 235"},
        {"NotTelemetryPackets", cat({a}) + std::string(40, '\xFF'), false, "not whole: its packets end at byte 80"},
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
        EXPECT_EQ(f.names(), std::vector<std::string>{f.pass.xband + NAME}) << c_.name;
    }
}

TEST(RefillJoin, ADirectoryThatCannotBeReadStopsTheJoinBeforeAnyChange)
{
    // A missing directory, and a read of one failing part-way (never taken
    // for its end): the join changes nothing and says why.
    {
        Fixture f;
        f.refill.dump = f.dir.file("absent/");
        const auto r = f.join();
        EXPECT_FALSE(r.all_joined());
        EXPECT_NE(r.error.find("absent"), std::string::npos) << r.error;
    }
    int failed = 0;
    for (int at = 1; at <= 12; ++at) {
        Fixture f;
        zt::write_file(f.pass.xband + NAME, cat({segment(5, 1, 1)}));
        zt::write_file(f.refill.xband + NAME, cat({segment(5, 1, 1), segment(5, 2, 2)}));
        const auto before = f.files();
        g_readdirs = 0;
        g_readdir_fail_at = at;
        const auto r = f.join();
        g_readdir_fail_at = 0;
        if (g_readdirs < at)
            break;   // every read done: nothing left to fail
        ++failed;
        EXPECT_FALSE(r.all_joined()) << at;
        EXPECT_NE(r.error.find("Input/output error"), std::string::npos) << at << ": " << r.error;
        EXPECT_EQ(f.files(), before) << at;
    }
    EXPECT_GE(failed, 6);   // each of the six directories' reads at least
}

TEST(RefillJoin, WhatAnInterruptedJoinLeftIsCleanedAndFinished)
{
    // Temporaries of earlier joins (".NAME.join", ".NAME.join.PID"), one of
    // them a second link of a pass file: the next join removes them.
    Fixture f;
    const auto a = segment(5, 1, 1), b = segment(5, 2, 2);
    zt::write_file(f.pass.xband + NAME, cat({a}));
    zt::write_file(f.pass.xband + "." + NAME + ".join.4242", cat({a, b}));
    ASSERT_EQ(::link((f.pass.xband + NAME).c_str(), (f.pass.xband + "." + NAME + ".join").c_str()), 0);
    zt::write_file(f.refill.xband + NAME, cat({a, b}));
    const auto r = f.join();
    ASSERT_TRUE(r.all_joined()) << r.error;
    EXPECT_EQ(f.names(), std::vector<std::string>{f.pass.xband + NAME});
    EXPECT_EQ(zt::read_file(f.pass.xband + NAME), cat({a, b}));
    struct stat st {};
    ASSERT_EQ(::stat((f.pass.xband + NAME).c_str(), &st), 0);
    EXPECT_EQ(st.st_nlink, 1u);
}

// The pass of the group-start case, its refill, and the layout an uncut run
// files.
struct Moving : Fixture {
    Bytes g5a = segment(5, 1, 1), g5b = segment(5, 2, 2), g6a = segment(6, 3, 1), g6b = segment(6, 4, 0),
          g6c = segment(6, 5, 2);
    std::vector<Bytes> s;
    Moving()
    {
        for (unsigned i = 0; i < 6; ++i)
            s.push_back(packet(STS, i));
        zt::write_file(pass.xband + NAME, cat({g5a, g5b, g6b, g6c}));
        zt::write_file(refill.xband + NEXT, cat({g6a, g6b}));
        zt::write_file(pass.sband + NAME, cat({s[0], s[1], s[3]}));
        zt::write_file(refill.sband + NEXT, cat({s[1], s[2], s[3], s[4], s[5]}));
    }
    std::vector<std::pair<std::string, std::string>> uncut() const
    {
        return {{pass.sband + NAME, cat(s)},
                {pass.xband + NAME, cat({g5a, g5b})},
                {pass.xband + NEXT, cat({g6a, g6b, g6c})}};
    }
    // Every packet of the pass (held before or brought) is in some file.
    void every_packet_held(const std::string &where) const
    {
        std::string all;
        for (const auto &[n, bytes] : files())
            all += bytes;
        for (const Bytes &p : std::vector<Bytes>{g5a, g5b, g6b, g6c, s[0], s[1], s[3]})
            EXPECT_NE(all.find(std::string(p.begin(), p.end())), std::string::npos) << where;
    }
};

// Stops the join of the group-start case at each of its changing calls in
// turn; returns how many stops there were before a join ran through.
int stop_at_each_step(Stop stop)
{
    int steps = 0;
    for (int at = 1;; ++at) {
        Moving m;
        const std::string where = std::to_string(static_cast<int>(stop)) + "/" + std::to_string(at) +
                                  (g_no_renameat2 ? " (link and unlink)" : "");
        bool finished = false;
        if (stop == Stop::fail) {
            g_stop = stop;
            g_at = at;
            g_calls = 0;
            const auto r = m.join();
            g_stop = Stop::none;
            finished = g_calls < at;
            if (!finished) {
                EXPECT_FALSE(r.all_joined()) << where;
            }
        } else {
            const pid_t pid = ::fork();
            if (pid == 0) {
                g_stop = stop;
                g_at = at;
                g_calls = 0;
                ::_exit(m.join().all_joined() ? 0 : 1);
            }
            int status = 0;
            EXPECT_EQ(::waitpid(pid, &status, 0), pid) << where;
            EXPECT_TRUE(WIFEXITED(status)) << where;
            finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
            if (!finished) {
                EXPECT_EQ(WEXITSTATUS(status), 77) << where;
            }
        }
        m.every_packet_held(where);
        if (finished) {
            EXPECT_EQ(m.files(), m.uncut()) << where;
            return steps;
        }
        ++steps;
        const auto again = m.join();
        EXPECT_TRUE(again.all_joined()) << where << ": " << again.error;
        EXPECT_EQ(m.files(), m.uncut()) << where;
        for (const auto &[n, bytes] : m.files()) {
            struct stat st {};
            EXPECT_EQ(::stat(n.c_str(), &st), 0) << where << ": " << n;
            EXPECT_EQ(st.st_nlink, 1u) << where << ": " << n;
        }
        if (at > 50) {
            ADD_FAILURE() << "the join never ran through";
            return steps;
        }
    }
}

TEST(RefillJoin, AJoinStoppedAtAnyStepLosesNothingAndTheNextFinishesIt)
{
    // The process ends just before or just after a changing call, or the
    // call fails: every packet the pass held is still in a file, and the
    // next join ends in the uncut layout with nothing left in the making
    // and no file with a second link. Also where the file system has no
    // renameat2 and a new file is linked in, then its temporary unlinked.
    for (const bool no_renameat2 : {false, true}) {
        g_no_renameat2 = no_renameat2;
        int steps = 0;
        for (const Stop stop : {Stop::crash_before, Stop::crash_after, Stop::fail})
            steps += stop_at_each_step(stop);
        g_no_renameat2 = false;
        // Three stops at each of three changes at least; a fourth change
        // (the unlink after the link) without renameat2.
        EXPECT_GE(steps, no_renameat2 ? 12 : 9);
    }
}

} // namespace
