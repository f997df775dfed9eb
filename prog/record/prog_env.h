// prog_env.h - environment lookups of the programs.
#pragma once

#include <cstdlib>
#include <string>

namespace prog {

// Value of an environment variable, or the empty text when it is not set.
// The archive and log directories are plain name prefixes, so an unset
// variable means the current directory.
inline std::string env_or_empty(const char *name)
{
    const char *v = std::getenv(name);
    return v != nullptr ? std::string(v) : std::string();
}

} // namespace prog
