#include "dir_list.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace refill {

namespace {

// Closes the directory stream on every way out.
struct DirStream {
    DIR *d = nullptr;
    DirStream(const DirStream &) = delete;
    DirStream &operator=(const DirStream &) = delete;
    explicit DirStream(DIR *dir) : d(dir) {}
    ~DirStream()
    {
        if (d != nullptr)
            ::closedir(d);
    }
};

} // namespace

bool list_files(const std::string &dir, std::vector<std::string> &names, std::string &err)
{
    names.clear();
    DirStream d(::opendir(dir.c_str()));
    if (d.d == nullptr) {
        err = dir + ": cannot be read: " + std::strerror(errno);
        return false;
    }
    for (;;) {
        // readdir gives NULL both at the end and on an error; only errno
        // tells them apart.
        errno = 0;
        const dirent *e = ::readdir(d.d);
        if (e == nullptr) {
            if (errno != 0) {
                err = dir + ": reading the directory failed: " + std::strerror(errno);
                names.clear();
                return false;
            }
            break;
        }
        const std::string name = e->d_name;
        if (name.empty() || name[0] == '.')
            continue;
        struct stat st {};
        if (::fstatat(::dirfd(d.d), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT)
                continue; // gone since it was listed
            err = dir + name + ": " + std::strerror(errno);
            names.clear();
            return false;
        }
        if (S_ISREG(st.st_mode))
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return true;
}

} // namespace refill
