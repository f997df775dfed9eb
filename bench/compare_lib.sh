# shellcheck shell=bash
# compare_lib.sh - what the two timing scripts that set one program against
# a plain tool (dumpview_vs_xxd.sh, passcheck_vs_cat.sh) share. Sourced, not
# run; the script sets TMP (its scratch directory) first.

# bench_runner BINARY: bench_run beside BINARY (a -DZAK_BENCH=ON build), or
# "" when there is none.
bench_runner() {
    local runner
    runner="$(dirname "$1")/bench_run"
    [ -x "$runner" ] && echo "$runner" || echo ""
}

# One run of "$@" with stdout to /dev/null: its wall-clock seconds, and with
# bench_run ($RUNNER) its CPU seconds and peak memory (KB) too.
one_run() {
    local start end
    if [ -n "$RUNNER" ]; then
        "$RUNNER" "$TMP/rep" "$@" >/dev/null 2>&1 || true
        awk '{ print $4, $6, $8 }' "$TMP/rep"
        return
    fi
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || true
    end=$(date +%s.%N)
    perl -e 'printf "%.6f - -\n", $ARGV[0] - $ARGV[1]' "$end" "$start"
}

# median [COLUMN]: of the first (or the given) column.
median() {
    awk -v c="${1:-1}" '{ print $c }' | sort -g |
        awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# bench_report BYTES PACKETS NAME RUNS_FILE [NAME RUNS_FILE ...]: one line
# per program for bench/run.sh on standard output,
# "<program> <median s> <median CPU s> <peak KB> <bytes> <packets>".
bench_report() {
    local bytes="$1" packets="$2"
    shift 2
    while [ $# -ge 2 ]; do
        printf '%s %s %s %s %s %s\n' "$1" "$(median 1 <"$2")" "$(median 2 <"$2")" \
            "$(awk '{ print $3 }' "$2" | sort -g | tail -n1)" "$bytes" "$packets"
        shift 2
    done
}
