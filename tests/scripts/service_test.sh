#!/usr/bin/env bash
# The service: zakn-pass@.service, zakn-after@.service and the example
# timer, installed from the build tree BUILD into a scratch prefix, pass
# `systemd-analyze verify` with no word said; zakn-pass (what the unit runs) runs the program ZAKN_PROGRAM
# names with the request file of the pass's name, and refuses other
# programs, names that are paths and missing request files; and a whole
# pass runs through it from a request file. The station's example
# configuration installed with it (PREFIX/etc/zakn/) is what a station would
# start from: the whole pass reads the example server definition file
# (placeholder host and port replaced by the simulator's), the station's
# zakn.env and a request made of pass-template.conf with the example
# request's keys, and every example request file passes --dry-run.
# Usage: service_test.sh BUILD
# A part that cannot run here (no systemd-analyze, a merge without
# --request, no private network namespace) is skipped: status 77 at the end
# with a line that says which.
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
# The after-pass unit runs the installed passafter, and the pass's unit
# starts it however the pass ended.
after_unit=$prefix/lib/systemd/system/zakn-after@.service
grep -qx "ExecStart=$prefix/bin/passafter %i" "$after_unit" ||
  fail "the after-pass unit does not run the installed passafter: $(grep ExecStart "$after_unit")"
for on in OnSuccess OnFailure; do
  grep -qx "$on=zakn-after@%i.service" "$unit" || fail "the unit has no $on=zakn-after@%i.service"
done

# systemd's own check, on an instance of the template and of the timer.
if command -v systemd-analyze >/dev/null; then
  mkdir "$work/units"
  cp "$unit" "$work/units/zakn-pass@test.service"
  cp "$prefix/share/doc/zakn/examples/zakn-pass@.timer" "$work/units/zakn-pass@test.timer"
  cp "$after_unit" "$work/units/zakn-after@test.service"
  # --man=no: the manual page the unit names is in the package, not on this machine.
  out=$(cd "$work/units" && systemd-analyze verify --man=no ./zakn-pass@test.service ./zakn-pass@test.timer \
          ./zakn-after@test.service 2>&1)
  rc=$?
  [ $rc -eq 0 ] && [ -z "$out" ] || fail "systemd-analyze verify: status $rc: $out"
else
  skipped+=("systemd-analyze is not installed (scripts/deps.sh test installs systemd): the units are not verified")
fi

# zakn-pass with stand-in programs that print how they were called.
stub=$work/stub
mkdir -p "$stub/lib/zakn" "$stub/bin" "$work/passes"
cp "$prefix/lib/zakn/zakn-pass" "$stub/lib/zakn/"
# Every deliverable has a stand-in: zakn-pass runs the telemetry programs
# (ZAK_TELEMETRY_PROGRAMS, as the build declares them) and no other.
. "$build/generated/programs.sh"
for p in $ZAK_DELIVERABLES; do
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
for p in $ZAK_TELEMETRY_PROGRAMS; do
  run 0 "$p --request $work/passes/ant1.conf" ZAKN_PROGRAM=$p -- ant1
done
for p in $ZAK_DELIVERABLES; do
  [[ " $ZAK_TELEMETRY_PROGRAMS " == *" $p "* ]] || run 2 "ZAKN_PROGRAM=$p is not a program" ZAKN_PROGRAM=$p -- ant1
done
run 2 "ZAKN_PROGRAM=rm is not a program" ZAKN_PROGRAM=rm -- ant1
run 2 "ZAKN_PROGRAM=../bin/merge is not a program" ZAKN_PROGRAM=../bin/merge -- ant1
run 2 "bad pass name '../passes/ant1'" -- ../passes/ant1
run 2 "bad pass name '.hidden'" -- .hidden
run 2 "no request file $work/passes/ant2.conf" -- ant2
run 2 "usage: zakn-pass NAME" --

# A whole pass the way the unit runs one: the installed zakn-pass and merge,
# a request file, the environment, no terminal, against tovane_sim; in a
# private network namespace, so that merge's status stream (port 10006)
# reaches no one.
pass_in_namespace() {
  ip link set lo up || exit 1
  "$build/bin/tovane_sim" --generate 300 --seed 3 --start 20060902123456 >"$work/sim.out" 2>&1 &
  local sim=$! port=
  for _ in $(seq 100); do
    port=$(sed -n 's/.*listening on port \([0-9]*\).*/\1/p' "$work/sim.out")
    [ -n "$port" ] && break
    sleep 0.1
  done
  [ -n "$port" ] || { echo "FAIL: tovane_sim did not start: $(cat "$work/sim.out")"; exit 1; }
  # The example definition file with the simulator's port and address in
  # its server line(s): the rest (identifiers, comments) as installed.
  awk -v port="$port" '!/^#/ && NF >= 5 { $2 = port; $5 = "127.0.0.1" } { print }' \
    "$etc/tlmpath.def" >"$work/tlmpath.def"
  cmp -s "$etc/tlmpath.def" "$work/tlmpath.def" && { echo "FAIL: the example tlmpath.def has no server line"; exit 1; }
  mkdir -p "$work/pass/sband" "$work/pass/xband" "$work/pass/dump" "$work/pass/log" "$work/state/status"
  # A scheduled pass's request: the template's keys, then the pass's own
  # (the example request's, with this test's directories and the
  # simulator's day).
  { cat "$etc/pass-template.conf"
    grep -Ev '^(service|tlmpath) *=' "$etc/passes/example.conf.sample" |
      sed -e "s|/var/lib/zakn/passes/example/|$work/pass/|" -e 's/^start = .*/start = 20060902120000/'
  } | grep -v '^tlmpath *=' >"$work/passes/ant1-0902.conf"
  # The station's environment as systemd reads it, TLMPATH moved to the
  # test's copy.
  local station_env=()
  mapfile -t station_env < <(grep -E '^[A-Za-z_][A-Za-z0-9_]*=' "$etc/zakn.env" | grep -v '^TLMPATH=')
  env -i PATH=/usr/bin:/bin "${station_env[@]}" TLMPATH="$work/tlmpath.def" ZAKN_PASSES="$work/passes" ZAKN_PROGRAM=merge \
    ZAKN_STATE="$work/state" \
    "$prefix/lib/zakn/zakn-pass" ant1-0902 </dev/null >"$work/pass.out" 2>"$work/pass.err"
  local rc=$?
  wait "$sim"
  exit $rc
}
# The example configuration: the environment file is lines of NAME=value
# and comments only (systemd's EnvironmentFile), naming the example
# definition file; each request file the package holds is one merge takes.
etc=$prefix/etc/zakn
grep -Ev '^(#.*|[A-Za-z_][A-Za-z0-9_]*=.*|)$' "$etc/zakn.env" | grep . &&
  fail "zakn.env has lines that are neither NAME=value nor comments"
grep -qx 'TLMPATH=/etc/zakn/tlmpath.def' "$etc/zakn.env" || fail "zakn.env does not name /etc/zakn/tlmpath.def"
grep -Ev '^(#|$)' "$etc/schedule" | grep . && fail "the example schedule has a line that is not a comment"
# (The definition file's placeholder host made this machine's loopback.)
awk '!/^#/ && NF >= 5 { $5 = "127.0.0.1" } { print }' "$etc/tlmpath.def" >"$work/tlmpath-local.def"
mkdir -p "$work/example/sband" "$work/example/xband" "$work/example/dump" "$work/example/log"
sed "s|/var/lib/zakn/passes/example/|$work/example/|" "$etc/passes/example.conf.sample" >"$work/example.conf"
{ sed "s|^tlmpath *=.*|tlmpath = $work/tlmpath-local.def|" "$etc/pass-template.conf"
  grep -Ev '^(service|tlmpath) *=' "$work/example.conf"; } >"$work/templated.conf"
for req in "$work/example.conf" "$work/templated.conf"; do
  out=$(env -i PATH=/usr/bin:/bin TLMPATH="$work/tlmpath-local.def" "$prefix/bin/merge" --request "$req" --dry-run 2>&1 </dev/null); rc=$?
  [ $rc -eq 0 ] || fail "merge --request $(basename "$req") --dry-run: status $rc: $out"
done
[ -z "$(ls -A "$work/example/log")" ] || fail "a dry run wrote into the example's directories"
export etc

# (The help read whole first: grep -q would stop reading at the match, and
# merge's end by SIGPIPE would fail the pipeline.)
merge_help=$("$prefix/bin/merge" --help 2>/dev/null)
if ! grep -q -- '--request' <<<"$merge_help"; then
  skipped+=("merge takes no --request here: no whole pass through zakn-pass")
elif ! command -v unshare >/dev/null || ! command -v ip >/dev/null; then
  skipped+=("unshare or ip is not installed: no whole pass through zakn-pass")
else
  if [ "$(id -u)" -eq 0 ]; then ns=(unshare --net); else ns=(unshare --map-root-user --net); fi
  if ! "${ns[@]}" true 2>/dev/null; then
    skipped+=("no private network namespace here: no whole pass through zakn-pass")
  else
    export -f pass_in_namespace
    export build work prefix
    "${ns[@]}" bash -c pass_in_namespace; rc=$?
    [ $rc -eq 0 ] || fail "a pass through zakn-pass: status $rc: $(cat "$work/pass.err" 2>/dev/null)"
    ls "$work/pass/sband/"* >/dev/null 2>&1 || fail "a pass through zakn-pass filed no S-band file"
    ls "$work/pass/log/"* >/dev/null 2>&1 || fail "a pass through zakn-pass wrote no run log"
    grep -q "^Exiting" "$work/pass.err" 2>/dev/null || fail "a pass through zakn-pass did not end with the server's close"
    # The station's status folder is there: the run's progress file is in it.
    grep -q '"state":"ended".*"exit_status":0,' "$work/state/status/ant1-0902.json" 2>/dev/null ||
      fail "a pass through zakn-pass left no ended progress file: $(cat "$work/state/status/ant1-0902.json" 2>&1)"
  fi
fi

if [ $failures -gt 0 ]; then exit 1; fi
if [ ${#skipped[@]} -gt 0 ]; then
  printf 'SKIPPED: %s\n' "${skipped[@]}"
  exit 77
fi
echo "service: ok"
