#!/usr/bin/env bash
# Checks that this machine has what a make target needs, and on Debian
# installs what is missing with apt-get, saying what and why first.
#
# Usage: scripts/deps.sh build|test|bench|fuzz|demo|package
#
#   ZAK_NO_DEPS=1   check nothing, install nothing (you look after the tools)
#
# Off Debian (no apt-get or dpkg), or as an ordinary user without sudo, it
# installs nothing: it names what is missing and stops with status 1.
#
# Each target has a list of rows "package check why": the Debian package,
# how to tell that it is there without dpkg (cmd:NAME a command on the PATH,
# inc:PATH a header under /usr/include or /usr/local/include, file:PATH a
# file, glob:PATTERN a file matching it) and what needs it. To add a dependency, add a row to its target.
set -euo pipefail

target=${1:-build}
[ "${ZAK_NO_DEPS:-}" = 1 ] && exit 0

build_rows=(
  "g++           cmd:g++                  the C++20 compiler"
  "cmake         cmd:cmake                the build"
  "ninja-build   cmd:ninja                the build"
  "make          cmd:make                 the front door (this Makefile)"
  "libgtest-dev  inc:gtest/gtest.h        the test programs (configured with the build)"
  "libgmock-dev  inc:gmock/gmock.h        the test programs (configured with the build)"
  "libcli11-dev  inc:CLI/CLI.hpp          the options of passcheck and the tools"
  "nlohmann-json3-dev inc:nlohmann/json.hpp passcheck's JSON report"
  "help2man      cmd:help2man             the programs' manual pages (made from their --help)"
  "libsqlite3-dev inc:sqlite3.h           the catalogue of passes in a SQLite file"
  "libpqxx-dev   inc:pqxx/pqxx            the catalogue of passes in a PostgreSQL database"
  "libssl-dev    inc:openssl/evp.h        SHA-256 of the archive files in the catalogue"
  "python3       file:/usr/bin/python3    the check of prog/'s rooms against their includes (scripts/prog_rooms.py)"
)
test_rows=(
  "rsyslog       file:/usr/sbin/rsyslogd  the tests of the system-log lines (a private log daemon)"
  "iproute2      cmd:ip                   the demo's and tests' private network namespaces"
  "xxd           cmd:xxd                  the dumpview tests (hexadecimal listings to compare)"
  "util-linux    cmd:unshare              private namespaces for the tests"
  "chromium      cmd:chromium             the tests that open passcheck's and passcatalog's HTML pages in a headless browser"
  "dpkg-dev      cmd:dpkg-shlibdeps       the package test (the package's dependencies)"
  "file          cmd:file                 the package test (CPack tells programs by it)"
  "lintian       cmd:lintian              the package test (Debian's checks of the package)"
  "pkgconf       cmd:pkg-config           the package test (a consumer built with pkg-config)"
  "systemd       cmd:systemd-analyze      the test of the service unit (systemd-analyze verify)"
  "postgresql    glob:/usr/lib/postgresql/*/bin/initdb the catalogue's tests on a private PostgreSQL server"
)
bench_rows=(
  "libbenchmark-dev inc:benchmark/benchmark.h the micro-benchmarks"
  "xxd           cmd:xxd                  the dumpview benchmark (xxd is its yardstick)"
  "time          file:/usr/bin/time       peak memory of the end-to-end runs"
  "strace        cmd:strace               system calls per packet (counted in runs of their own)"
)
fuzz_rows=(
  "clang-14      cmd:clang++-14           the fuzz targets (libFuzzer)"
  "libclang-rt-14-dev glob:/usr/lib/llvm-14/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a the libFuzzer runtime"
)
demo_rows=(
  "iproute2      cmd:ip                   the demo's private network namespace"
  "util-linux    cmd:unshare              the demo's private user and network namespace"
)
package_rows=(
  "dpkg-dev      cmd:dpkg-shlibdeps       the package's dependencies on shared libraries"
  "file          cmd:file                 CPack's DEB generator tells programs by it"
)

rows=("${build_rows[@]}")
case "$target" in
  build) ;;
  test)  rows+=("${test_rows[@]}") ;;
  bench) rows+=("${bench_rows[@]}") ;;
  fuzz)  rows+=("${fuzz_rows[@]}") ;;
  demo)  rows+=("${demo_rows[@]}") ;;
  package) rows+=("${package_rows[@]}") ;;
  *) echo "usage: $0 build|test|bench|fuzz|demo|package" >&2; exit 2 ;;
esac

have_check() {  # cmd:NAME | inc:PATH | file:PATH
  local kind=${1%%:*} what=${1#*:}
  case "$kind" in
    cmd)  command -v "$what" >/dev/null 2>&1 ;;
    inc)  [ -e "/usr/include/$what" ] || [ -e "/usr/local/include/$what" ] ;;
    file) [ -e "$what" ] ;;
    glob) compgen -G "$what" >/dev/null ;;
  esac
}

debian=0
command -v dpkg-query >/dev/null 2>&1 && command -v apt-get >/dev/null 2>&1 && debian=1

missing=() reasons=() checks=()
for row in "${rows[@]}"; do
  read -r pkg check why <<<"$row"
  if [ $debian = 1 ]; then
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' && continue
  else
    have_check "$check" && continue
  fi
  [[ " ${missing[*]-} " == *" $pkg "* ]] && continue
  missing+=("$pkg") reasons+=("$why") checks+=("${check#*:}")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ $debian = 0 ]; then
  echo "scripts/deps.sh: 'make $target' needs these, not found on this machine:" >&2
  for i in "${!missing[@]}"; do
    printf '  %-22s for %s (Debian package %s)\n' "${checks[$i]}" "${reasons[$i]}" "${missing[$i]}" >&2
  done
  echo "Install them with your system's packages, or set ZAK_NO_DEPS=1 to skip this check." >&2
  exit 1
fi

echo "scripts/deps.sh: 'make $target' needs Debian packages that are not installed:" >&2
for i in "${!missing[@]}"; do
  printf '  %-18s for %s\n' "${missing[$i]}" "${reasons[$i]}" >&2
done
SUDO=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "Not root and no sudo: install them yourself (apt-get install ${missing[*]})," >&2
    echo "or set ZAK_NO_DEPS=1 to skip this check." >&2
    exit 1
  fi
  SUDO=(sudo)
fi
echo "Installing them with apt-get (ZAK_NO_DEPS=1 skips this step)." >&2
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -qq
"${SUDO[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
