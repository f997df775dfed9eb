#include "dir_list.h"

#include <cerrno>
#include <cstring>

#include "archive.h"

namespace refill {

bool list_files(const std::string &dir, std::vector<std::string> &names, std::string &err)
{
    // The one listing of the refill (archive_names) tells a failed read
    // from the directory's end; here it gets its message.
    if (archive_names(dir, names))
        return true;
    err = dir + ": cannot be read: " + std::strerror(errno);
    names.clear();
    return false;
}

} // namespace refill
