// A directory of archives whose read fails part-way (readdir gives NULL
// with errno set, as on an I/O error) is unreadable, never a directory with
// fewer files: passcheck must not find an empty or short X-band directory
// "complete". readdir is interposed in this test program and fails at the
// chosen call.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include <dirent.h>
#include <dlfcn.h>

#include "check.h"
#include "chain.h"
#include "process.h"

namespace {
int g_fail_at = 0, g_calls = 0;
} // namespace

extern "C" struct dirent *readdir(DIR *d)
{
    static const auto real = reinterpret_cast<struct dirent *(*)(DIR *)>(::dlsym(RTLD_NEXT, "readdir"));
    if (g_fail_at != 0 && ++g_calls == g_fail_at) {
        errno = EIO;
        return nullptr;
    }
    return real(d);
}

namespace {

TEST(PasscheckDirRead, AFailedReadIsUnreadableAtEachCall)
{
    zt::TempDir dir;
    const std::string sband = dir.file("sband/");
    std::filesystem::create_directory(sband);
    for (unsigned i = 0; i < 3; ++i) {
        const zt::Bytes p = zt::packet({.apid = 0x5C4, .flags = 3, .count = i, .length = 64});
        zt::write_file(sband + "20060902_120000000" + std::to_string(i), std::string(p.begin(), p.end()));
    }
    // Each readdir of the listing (the three files, ".", "..", the end) in
    // turn fails; the first call past them is never made.
    int failed = 0;
    for (int at = 1; at < 20; ++at) {
        passcheck::Settings s;
        s.inputs = {sband};
        passcheck::Summary sum;
        std::vector<passcheck::Reporter *> none;
        g_calls = 0;
        g_fail_at = at;
        testing::internal::CaptureStderr();
        passcheck::run_check(s, none, sum);
        const std::string err = testing::internal::GetCapturedStderr();
        const int calls = g_calls;
        g_fail_at = 0;
        if (calls < at)
            break;
        ++failed;
        EXPECT_TRUE(sum.unreadable) << at;
        EXPECT_FALSE(sum.complete()) << at;
        EXPECT_NE(err.find("Input/output error"), std::string::npos) << at << ": " << err;
    }
    EXPECT_EQ(failed, 6);
}

} // namespace
