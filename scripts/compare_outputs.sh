#!/usr/bin/env bash
# Runs every program of two builds on the same generated passes and compares
# what they leave, byte for byte: standard output and standard error sent to
# one file (so their interleaving counts), the run log, every archive file
# (S-band, X-band, dump) and the bytes the status monitor received.
#
# Usage: scripts/compare_outputs.sh OLD_BUILD NEW_BUILD [PACKETS]
#
#   OLD_BUILD, NEW_BUILD  build directories (their bin/ holds the programs)
#   PACKETS               packets of each generated pass [20000]
#
# Both builds are served by NEW_BUILD's tovane_sim, so that the telemetry is
# the same; the passes are today's mix (--generate) and the long-group mix
# (--md-group 64), seed COMPARE_SEED [1]. Every run uses relative archive and
# log prefixes inside its own directory, so that the names the programs print
# are the same in both builds. COMPARE_KEEP=DIR keeps the run directories.
# COMPARE_TWO_FILES=1 sends standard error to a file of its own and compares
# the two files; COMPARE_SIM_ARGS adds simulator options (its faults).
#
# As root, every run has a private network namespace of its own (its own
# port 10006 for the monitor) and the runs go in parallel; otherwise they run
# one after another with the monitor on port 10006, which must be free.
# Exit status 0 when everything is the same, 1 when anything differs.
set -euo pipefail

# One run: run_one DIR BIN PROGRAM MIX. Leaves out.txt (standard output and
# standard error), log/, sband/, xband/, dump/ and monitor.bin in DIR.
run_one() {
  local d="$1" bin="$2" prog="$3" mix="$4" new="$5" packets="$6" seed="$7" extra="" answers port sim_pid sink_pid i
  mkdir -p "$d/sband" "$d/xband" "$d/dump" "$d/log"
  [ "$mix" = long ] && extra="--md-group 64"
  extra="$extra ${COMPARE_SIM_ARGS:-}"
  # All bands, antenna 1, a start time before the pass, no end time, every
  # APID. real asks for one band (S, or X as "real-xband"), takes the end
  # time of the day, throws a line away after it and asks for the whole
  # selector (masks 0: every APID and VCID).
  case "$prog" in
    real) answers='1\n1\n20060902120000\n20060902235959\n1\n0\n0\n0\n0\n' ;;
    real-xband) answers='2\n1\n20060902120000\n20060902235959\n1\n0\n0\n0\n0\n' ;;
    *) answers='3\n1\n20060902120000\n \n1\n63\n' ;;
  esac
  cd "$d"
  errors=out.txt
  [ -n "${COMPARE_TWO_FILES:-}" ] && errors=err.txt
  "$new/gaugeview_sink" --port 10006 --out monitor.bin >sink.out 2>&1 &
  sink_pid=$!
  # shellcheck disable=SC2086
  "$new/tovane_sim" --generate "$packets" --seed "$seed" $extra >sim.out 2>&1 &
  sim_pid=$!
  port=""
  for i in $(seq 100); do
    port=$(sed -n 's/.*listening on port \([0-9]*\).*/\1/p' sim.out | head -n1)
    [ -n "$port" ] && grep -q listening sink.out && break
    sleep 0.1
  done
  echo "2 $port 010203040506 0a0b0c0d0e0f 127.0.0.1" >tlmpath.def
  set +e
  printf "$answers" | env TLMPATH=tlmpath.def ZAKN_LOG=log/ SBAND_ARCHIVE=sband/ XBAND_ARCHIVE=xband/ \
    DUMP_ARCHIVE=dump/ "$bin/${prog%-xband}" >out.txt 2>"$errors"
  echo "exit $?" >status
  set -e
  # The simulator ends after its client; one that still waits (a client
  # that ended early) is stopped.
  for i in $(seq 50); do kill -0 "$sim_pid" 2>/dev/null || break; sleep 0.1; done
  kill "$sim_pid" 2>/dev/null || true
  wait "$sim_pid" 2>/dev/null || true
  sleep 0.2
  kill "$sink_pid" 2>/dev/null || true
  wait "$sink_pid" 2>/dev/null || true
  rm -f sink.out sim.out tlmpath.def
}

if [ "${1:-}" = __run_one ]; then   # one run inside its own network namespace
  shift
  run_one "$@"
  exit 0
fi

[ $# -ge 2 ] || { echo "usage: $0 OLD_BUILD NEW_BUILD [PACKETS]" >&2; exit 2; }
abs() { case "$1" in /*) echo "$1" ;; *) echo "$PWD/$1" ;; esac; }
old="$(abs "$1")/bin"
new="$(abs "$2")/bin"
packets="${3:-20000}"
seed="${COMPARE_SEED:-1}"
programs="${COMPARE_PROGRAMS:-merge merge_brief merge_seg merge_hk merge_old real real-xband passfold bandfold bandfold_mid}"
mixes="${COMPARE_MIXES:-today long}"

for b in "$old" "$new"; do
  for p in $programs; do
    [ -x "$b/${p%-xband}" ] || { echo "compare: $b/${p%-xband} is missing" >&2; exit 2; }
  done
done
for t in tovane_sim gaugeview_sink; do
  [ -x "$new/$t" ] || { echo "compare: $new/$t is missing" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

jobs=()
for mix in $mixes; do
  for prog in $programs; do
    for side in old new; do
      d="$work/$mix/$prog/$side"
      b="$old"; [ "$side" = new ] && b="$new"
      if [ "$(id -u)" -eq 0 ] && command -v unshare >/dev/null; then
        unshare -n bash -c 'ip link set lo up && "$0" "$@"' "$0" __run_one "$d" "$b" "$prog" "$mix" "$new" "$packets" "$seed" &
        jobs+=($!)
      else
        (run_one "$d" "$b" "$prog" "$mix" "$new" "$packets" "$seed")
      fi
    done
  done
done
for j in "${jobs[@]}"; do wait "$j"; done

differ=0
for mix in $mixes; do
  for prog in $programs; do
    a="$work/$mix/$prog/old" b="$work/$mix/$prog/new"
    what=""
    cmp -s "$a/status" "$b/status" || what="$what exit-status"
    label=stdout+stderr; [ -z "${COMPARE_TWO_FILES:-}" ] || label=stdout
    cmp -s "$a/out.txt" "$b/out.txt" || what="$what $label"
    [ -z "${COMPARE_TWO_FILES:-}" ] || cmp -s "$a/err.txt" "$b/err.txt" || what="$what stderr"
    cmp -s "$a/monitor.bin" "$b/monitor.bin" || what="$what monitor"
    for dir in log sband xband dump; do
      diff -rq "$a/$dir" "$b/$dir" >/dev/null || what="$what $dir"
    done
    files=$(find "$a/sband" "$a/xband" "$a/dump" -type f | wc -l)
    printf '%-5s %-13s %s, %6d lines of output, %5d archive files, %9d monitor bytes: %s\n' "$mix" "$prog" \
      "$(cat "$a/status")" "$(wc -l <"$a/out.txt")" "$files" "$(stat -c %s "$a/monitor.bin" 2>/dev/null || echo 0)" \
      "${what:-same}"
    [ -z "$what" ] || differ=1
  done
done
if [ -n "${COMPARE_KEEP:-}" ]; then
  mkdir -p "$COMPARE_KEEP" && cp -a "$work"/. "$COMPARE_KEEP"/
fi
exit "$differ"
