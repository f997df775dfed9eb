// dir_list.h - the files of an archive directory (archive_names) with a
// message for the plan, read so that a failed read
// is never taken for the end of the directory.
#pragma once

#include <string>
#include <vector>

namespace refill {

// The names of the regular files directly in dir, in name order, leaving out
// hidden ones (a join's files in the making) and anything that is not a
// regular file (a symbolic link included). False with a message when the
// directory cannot be opened or a read of it fails part-way (readdir ends
// with errno set): the caller then has no list, never a short one.
bool list_files(const std::string &dir, std::vector<std::string> &names, std::string &err);

} // namespace refill
