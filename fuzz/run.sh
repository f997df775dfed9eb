#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) in build-fuzz and runs each one for SECONDS.
#
# Usage: fuzz/run.sh [SECONDS] [TARGET ...]
#   SECONDS  time per target, default 60
#   TARGET   fuzz_pdu, fuzz_merge, ... (default: every target built)
#
# Environment:
#   FUZZ_RUNS=N     run each target for N inputs instead (SECONDS is then
#                   only an upper bound; 0: none)
#   FUZZ_CORPUS=DIR keep each target's corpus in DIR/<target>, so that the
#                   next run goes on from what this one found (the seeds are
#                   added each time); default: a temporary copy of the seeds
#   FUZZ_JOBS=N     targets run side by side (default: the processors)
#   FUZZ_FLAGS=...  more libFuzzer flags for every target, e.g.
#                   "-max_len=65536" for longer runs per input
#   FUZZ_SANITIZE=OFF  build without AddressSanitizer and UBSan (in
#                   build-fuzz-nosan): three to four times the inputs a
#                   second, with the targets' own oracles only, to reach
#                   deep states; run what it finds through the sanitized
#                   targets (a corpus in FUZZ_CORPUS serves both)
#
# Installs nothing: `make fuzz` runs scripts/deps.sh fuzz first. Each target
# starts from its seed corpus (fuzz/corpus/<target>), so the repository
# stays clean; a crash, leak or time-out is kept under fuzz-out/<target>/
# (git-ignored) and makes the script exit non-zero. One summary line per
# target:
#   fuzz_pdu: 1234567 executions in 60 s (20576 a second), ok
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)

SECONDS_EACH=${1:-60}
shift || true
RUNS=${FUZZ_RUNS:-}
KEEP_CORPUS=${FUZZ_CORPUS:-}
SANITIZE=${FUZZ_SANITIZE:-ON}
if [ "$SANITIZE" = ON ]; then
  BUILD=${FUZZ_BUILD:-$ROOT/build-fuzz}
else
  SANITIZE=OFF
  BUILD=${FUZZ_BUILD:-$ROOT/build-fuzz-nosan}
fi
JOBS=${FUZZ_JOBS:-$(nproc)}
BUILD_JOBS=$(nproc)
[ "$BUILD_JOBS" -gt 4 ] && BUILD_JOBS=4
CXX_BIN=${FUZZ_CXX:-clang++-14}
command -v "$CXX_BIN" >/dev/null || CXX_BIN=clang++
command -v "$CXX_BIN" >/dev/null || { echo "fuzz: no clang++ (run scripts/deps.sh fuzz)" >&2; exit 2; }

mkdir -p "$BUILD"
WORK_CFG_LOG="$BUILD/fuzz-configure.log"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_CXX_COMPILER="$CXX_BIN" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DZAK_FUZZ=ON -DZAK_SANITIZE="$SANITIZE" -DZAK_TESTS=OFF >"$WORK_CFG_LOG" 2>&1 \
  || { cat "$WORK_CFG_LOG" >&2; echo "fuzz: configure failed" >&2; exit 2; }
cmake --build "$BUILD" --target zak_fuzzers -j "$BUILD_JOBS" || { echo "fuzz: build failed" >&2; exit 2; }

if [ $# -gt 0 ]; then
  TARGETS=("$@")
else
  TARGETS=()
  for f in "$BUILD"/fuzz/fuzz_*; do
    [ -f "$f" ] && [ -x "$f" ] && TARGETS+=("$(basename "$f")")
  done
fi

# Scratch files of the targets (archive files, definition files) on a
# memory file system where there is one: creating files on disk is slow.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
  export TMPDIR=/dev/shm
fi
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
# The targets make their scratch directories in here, so that a target that
# stops on a crash leaves nothing behind either.
export TMPDIR="$WORK/tmp"
mkdir -p "$TMPDIR"
OUT="$ROOT/fuzz-out"
mkdir -p "$OUT"

run_one() {
  local t=$1
  local corpus="$WORK/corpus/$t"
  if [ -n "$KEEP_CORPUS" ]; then
    corpus="$KEEP_CORPUS/$t"
  fi
  mkdir -p "$corpus" "$OUT/$t"
  # a target on the older library generation (<target>_old) shares the seeds
  local seeds="$ROOT/fuzz/corpus/${t%_old}"
  [ -d "$seeds" ] && cp -r "$seeds/." "$corpus/"
  local limits=(-max_total_time="$SECONDS_EACH")
  if [ -n "$RUNS" ]; then
    limits=(-runs="$RUNS")
    [ "$SECONDS_EACH" -gt 0 ] && limits+=(-max_total_time="$SECONDS_EACH")
  fi
  # stdout and stderr of the code under test go to /dev/null (close_fd_mask);
  # libFuzzer's own report and the sanitizer reports are kept in the log.
  local began=$(date +%s)
  ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1} \
  UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} \
  "$BUILD/fuzz/$t" "${limits[@]}" -rss_limit_mb=2048 -timeout=10 \
      -close_fd_mask=3 -print_final_stats=1 ${FUZZ_FLAGS:-} \
      -artifact_prefix="$OUT/$t/" "$corpus" >"$WORK/$t.log" 2>&1
  echo $? >"$WORK/$t.rc"
  echo $(( $(date +%s) - began )) >"$WORK/$t.seconds"
}

running=0
for t in "${TARGETS[@]}"; do
  [ -x "$BUILD/fuzz/$t" ] || { echo "fuzz: no target $t" >&2; exit 2; }
  run_one "$t" &
  running=$((running + 1))
  if [ "$running" -ge "$JOBS" ]; then
    wait -n
    running=$((running - 1))
  fi
done
wait

failed=0
for t in "${TARGETS[@]}"; do
  log="$WORK/$t.log"
  rc=$(cat "$WORK/$t.rc" 2>/dev/null || echo 1)
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  [ -n "$execs" ] || execs=$(sed -n 's/^Done \([0-9]*\) runs.*/\1/p' "$log" | tail -1)
  cp "$log" "$OUT/$t.log"
  secs=$(cat "$WORK/$t.seconds" 2>/dev/null || echo 0)
  rate=""
  [ -n "$execs" ] && [ "$secs" -gt 0 ] && rate=" ($(( execs / secs )) a second)"
  if [ "$rc" = 0 ]; then
    echo "$t: ${execs:-?} executions in $secs s$rate, ok"
  else
    failed=1
    artifact=$(sed -n 's/.*Test unit written to \(.*\)$/\1/p' "$log" | tail -1)
    echo "$t: ${execs:-?} executions, FAILED (exit $rc): ${artifact:-see fuzz-out/$t.log}"
    grep -m1 -E 'ERROR: |runtime error|deadly signal|SUMMARY' "$log" | sed 's/^/    /'
  fi
done
exit "$failed"
