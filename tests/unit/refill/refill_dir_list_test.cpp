// The archive directory listing of the plan: regular files in name order,
// hidden files (a join's files in the making), links and subdirectories left
// out; a directory that cannot be read is an error, never an empty list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "dir_list.h"
#include "process.h"

namespace {

TEST(RefillDirList, RegularFilesInNameOrderAndErrorsSaid)
{
    zt::TempDir dir;
    const std::string d = dir.prefix();
    for (const char *name : {"20060902_1235100000", "20060902_1235000000", ".20060902_1235200000.join.7"})
        zt::write_file(d + name, "x");
    ::mkdir((d + "sub").c_str(), 0777);
    ASSERT_EQ(::symlink((d + "20060902_1235000000").c_str(), (d + "20060902_1235300000").c_str()), 0);
    std::vector<std::string> names{"left over"};
    std::string err;
    ASSERT_TRUE(refill::list_files(d, names, err)) << err;
    EXPECT_EQ(names, (std::vector<std::string>{"20060902_1235000000", "20060902_1235100000"}));

    for (const std::string &bad : {d + "missing/", d + "20060902_1235000000/"}) {
        err.clear();
        EXPECT_FALSE(refill::list_files(bad, names, err));
        EXPECT_TRUE(names.empty());
        EXPECT_EQ(err.rfind(bad + ": cannot be read: ", 0), 0u) << err;
    }
}

} // namespace
