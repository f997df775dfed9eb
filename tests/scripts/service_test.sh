#!/usr/bin/env bash
# The service: zakn-pass@.service and the example timer, installed from the
# build tree BUILD into a scratch prefix, pass `systemd-analyze verify` with
# no word said; zakn-pass (what the unit runs) runs the program ZAKN_PROGRAM
# names with the request file of the pass's name, and refuses other
# programs, names that are paths and missing request files.
# Usage: service_test.sh BUILD
# Without systemd-analyze the verify part is skipped (status 77 at the end)
# with a line that says so.
set -uo pipefail
build=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/zakn-service-XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0 skipped=()
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

prefix=$work/usr
cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || { cat "$work/install.log"; exit 1; }
unit=$prefix/lib/systemd/system/zakn-pass@.service
grep -qx "ExecStart=$prefix/lib/zakn/zakn-pass %i" "$unit" ||
  fail "the unit does not run the installed zakn-pass: $(grep ExecStart "$unit")"

# systemd's own check, on an instance of the template and of the timer.
if command -v systemd-analyze >/dev/null; then
  mkdir "$work/units"
  cp "$unit" "$work/units/zakn-pass@test.service"
  cp "$prefix/share/doc/zakn/examples/zakn-pass@.timer" "$work/units/zakn-pass@test.timer"
  # --man=no: the manual page the unit names is in the package, not on this machine.
  out=$(cd "$work/units" && systemd-analyze verify --man=no ./zakn-pass@test.service ./zakn-pass@test.timer 2>&1)
  rc=$?
  [ $rc -eq 0 ] && [ -z "$out" ] || fail "systemd-analyze verify: status $rc: $out"
else
  skipped+=("systemd-analyze is not installed (scripts/deps.sh test installs systemd): the units are not verified")
fi

# zakn-pass with stand-in programs that print how they were called.
stub=$work/stub
mkdir -p "$stub/lib/zakn" "$stub/bin" "$work/passes"
cp "$prefix/lib/zakn/zakn-pass" "$stub/lib/zakn/"
for p in merge real; do
  printf '#!/bin/sh\necho "%s $*"\n' "$p" >"$stub/bin/$p"
  chmod +x "$stub/bin/$p"
done
echo "band = all" >"$work/passes/ant1.conf"
run() {  # run EXPECTED_STATUS EXPECTED_OUTPUT_PART [VAR=value ...] -- NAME
  local want_rc=$1 want_out=$2; shift 2
  local envs=()
  while [ "$1" != -- ]; do envs+=("$1"); shift; done
  shift
  local out rc
  out=$(env -u ZAKN_PROGRAM ZAKN_PASSES="$work/passes" "${envs[@]}" "$stub/lib/zakn/zakn-pass" "$@" 2>&1); rc=$?
  [ $rc -eq "$want_rc" ] && [[ "$out" == *"$want_out"* ]] ||
    fail "zakn-pass ${envs[*]} $*: status $rc, output '$out' (expected $want_rc, '$want_out')"
}
run 0 "merge --request $work/passes/ant1.conf" -- ant1
run 0 "real --request $work/passes/ant1.conf" ZAKN_PROGRAM=real -- ant1
run 2 "ZAKN_PROGRAM=rm is not a program" ZAKN_PROGRAM=rm -- ant1
run 2 "ZAKN_PROGRAM=../bin/merge is not a program" ZAKN_PROGRAM=../bin/merge -- ant1
run 2 "bad pass name '../passes/ant1'" -- ../passes/ant1
run 2 "bad pass name '.hidden'" -- .hidden
run 2 "no request file $work/passes/ant2.conf" -- ant2
run 2 "usage: zakn-pass NAME" --

if [ $failures -gt 0 ]; then exit 1; fi
if [ ${#skipped[@]} -gt 0 ]; then
  printf 'SKIPPED: %s\n' "${skipped[@]}"
  exit 77
fi
echo "service: ok"
