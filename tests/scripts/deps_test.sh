#!/usr/bin/env bash
# scripts/deps.sh off Debian and with ZAK_NO_DEPS=1: it names the missing
# tools and stops without running apt-get, says nothing when all is there,
# and does nothing at all when told to skip. The "machine" is a PATH of
# chosen commands (no dpkg-query, no apt-get).
# Usage: deps_test.sh SOURCE_DIR
set -uo pipefail
# The script's one switch comes from whoever runs the tests (ZAK_NO_DEPS=1
# make test): each case below sets it itself or runs without it.
unset ZAK_NO_DEPS
deps="$1/scripts/deps.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/zakn-deps-XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# A PATH with bash and grep only: the build tools are missing.
mkdir "$work/bare"
for c in bash grep; do ln -s "$(command -v $c)" "$work/bare/$c"; done
out=$(PATH="$work/bare" "$deps" build 2>&1); rc=$?
[ $rc -eq 1 ] || fail "missing tools: status $rc, expected 1"
for name in g++ cmake ninja make; do
  grep -q "^  $name " <<<"$out" || fail "missing tools: $name not named in: $out"
done
grep -q "apt-get" <<<"$out" && fail "missing tools: apt-get mentioned: $out"
grep -q "ZAK_NO_DEPS=1" <<<"$out" || fail "missing tools: no word of ZAK_NO_DEPS=1: $out"

# Told to skip: nothing checked, nothing said.
out=$(ZAK_NO_DEPS=1 PATH="$work/bare" "$deps" build 2>&1); rc=$?
[ $rc -eq 0 ] && [ -z "$out" ] || fail "ZAK_NO_DEPS=1: status $rc, output: $out"

# Every build tool there (this machine's), still no dpkg: silent success.
if command -v g++ >/dev/null && command -v cmake >/dev/null && command -v ninja >/dev/null &&
   command -v make >/dev/null && command -v help2man >/dev/null &&
   [ -e /usr/include/gtest/gtest.h ] && [ -e /usr/include/gmock/gmock.h ]; then
  mkdir "$work/full"
  for c in bash grep g++ cmake ninja make help2man; do ln -s "$(command -v $c)" "$work/full/$c"; done
  out=$(PATH="$work/full" "$deps" build 2>&1); rc=$?
  [ $rc -eq 0 ] && [ -z "$out" ] || fail "all present: status $rc, output: $out"
else
  echo "SKIPPED PART: this machine lacks a build tool: the all-present case is not run"
fi

# An unknown target is a usage error.
PATH="$work/bare" "$deps" nonsense >/dev/null 2>&1
[ $? -eq 2 ] || fail "unknown target: status not 2"

[ $failures -eq 0 ] && echo "deps.sh: ok"
exit $((failures > 0))
