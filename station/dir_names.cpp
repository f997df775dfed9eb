/*
 * Builds the list in the caller's vector and sorts it only after the last entry is read, with a
 * guard object holding the stream so that each return closes it.
 */
#include "dir_names.h"

#include <algorithm>
#include <cerrno>

#include <dirent.h>

namespace station {

namespace {

// Closes the directory stream on every way out.
struct Dir {
    DIR *d = nullptr;
    Dir(const Dir &) = delete;
    Dir &operator=(const Dir &) = delete;
    explicit Dir(DIR *dir) : d(dir) {}
    ~Dir()
    {
        if (d != nullptr)
            ::closedir(d);
    }
};

} // namespace

bool directory_names(const std::string &dir, std::vector<std::string> &names)
{
    names.clear();
    Dir d{::opendir(dir.c_str())};
    if (d.d == nullptr)
        return false;
    for (;;) {
        // A push_back in the previous turn may have left errno set, which would make the normal
        // end look like a failed read.
        errno = 0;
        const dirent *e = ::readdir(d.d);
        if (e == nullptr) {
            if (errno == 0)
                break;
            const int err = errno;
            names.clear();
            errno = err;
            return false;
        }
        const std::string name = e->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return true;
}

} // namespace station
