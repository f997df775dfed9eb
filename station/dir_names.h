// dir_names.h - the names in a directory, read so that a failed read is
// never taken for the directory's end.
#pragma once

#include <string>
#include <vector>

namespace station {

// Every name in dir but "." and "..", in name order. False with errno set
// when the directory cannot be opened or a read of it fails part-way
// (readdir gives NULL at the end and on an error; only errno tells them
// apart): the caller then has no list, never a short one.
bool directory_names(const std::string &dir, std::vector<std::string> &names);

} // namespace station
