#!/usr/bin/env bash
# Installs with apt-get the Debian packages that the build, the tests, the demo,
# the benchmarks or the fuzzers need and that this machine lacks.
# Usage: scripts/deps.sh build|test|bench|fuzz
set -euo pipefail
want=(g++ cmake ninja-build make libgtest-dev libgmock-dev libcli11-dev nlohmann-json3-dev)
case "${1:-build}" in
  build) ;;
  test)  want+=(rsyslog iproute2 xxd chromium) ;;
  bench) want+=(libbenchmark-dev xxd time) ;;
  fuzz)  want+=(clang-14 libclang-rt-14-dev) ;;
  *) echo "usage: $0 build|test|bench|fuzz" >&2; exit 2 ;;
esac
missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "installing: ${missing[*]}" >&2
SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
