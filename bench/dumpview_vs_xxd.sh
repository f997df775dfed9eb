#!/usr/bin/env bash
# Times dumpview against xxd on the same 100 MB memory-dump file.
#
# Usage: bench/dumpview_vs_xxd.sh [DUMPVIEW_BINARY] [RUNS]
#   DUMPVIEW_BINARY  default build/bin/dumpview
#   RUNS             runs of each program, default 7 (at least 5)
#
# The file is made of valid dump packets (APID 0x320, len field from 16 to
# 504, random memory bytes) in a temporary directory removed at the end. Both
# programs write to /dev/null; the medians of the wall-clock times are printed
# side by side, with the peak resident memory of dumpview when /usr/bin/time
# can measure it.
#
# With bench_run beside the dumpview binary (a -DZAK_BENCH=ON build), each run
# is measured by it, CPU time and peak memory included. DUMPVIEW_BENCH_REPORT
# names a file that then receives one line per program for bench/run.sh:
# "<program> <median s> <median CPU s> <peak KB> <file bytes> <packets>".
set -euo pipefail
# shellcheck source=bench/compare_lib.sh
. "$(dirname "$0")/compare_lib.sh"

DUMPVIEW=${1:-build/bin/dumpview}
RUNS=${2:-7}
SIZE_MB=${DUMPVIEW_BENCH_MB:-100}

[ -x "$DUMPVIEW" ] || { echo "no dumpview binary at $DUMPVIEW" >&2; exit 2; }
command -v xxd >/dev/null || { echo "xxd not found (apt-get install xxd)" >&2; exit 2; }
command -v perl >/dev/null || { echo "perl not found" >&2; exit 2; }
[ "$RUNS" -ge 5 ] || RUNS=5

TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
FILE=$TMP/dump.bin

# A block of packets with random lengths and contents, repeated to the size.
perl -e '
    use strict;
    my ($path, $size) = @ARGV;
    srand(20060902);
    my $block = "";
    my $seq = 0;
    for my $i (1 .. 4096) {
        my $len = 16 + int(rand(504 - 16 + 1));      # packet data length field
        my $data_len = $len - 3;                     # bytes after the 10-byte head
        my $mem_len = $data_len - 13;                # memory bytes after the dump id
        my $flags = $i == 1 ? 0x40 : 0x00;
        my $head = pack("CCnnN", 0x0B, 0x20, 0xC000 | ($seq++ & 0x3FFF), $len, $i);
        my $id = pack("CCCnCnCCCn", 1, 2, $flags | 0x03, $i & 0xFFFF,
                      ($mem_len >> 16) & 0xFF, $mem_len & 0xFFFF, 4, 0xE5,
                      ($i >> 8) & 0xFF, ($i << 8) & 0xFFFF);
        my $mem = join("", map { chr(int(rand(256))) } 1 .. $mem_len);
        $block .= $head . $id . $mem;
    }
    open(my $f, ">:raw", $path) or die "$path: $!";
    my $written = 0;
    my $packets = 0;
    while ($written < $size) {
        print $f $block;
        $written += length($block);
        $packets += 4096;
    }
    close($f) or die "$path: $!";
    print "$packets\n";
' "$FILE" $((SIZE_MB * 1024 * 1024)) >"$TMP/packets"

RUNNER=$(bench_runner "$DUMPVIEW")

# Sanity: dumpview must read the whole file and end with status 0.
if ! "$DUMPVIEW" "$FILE" >/dev/null 2>"$TMP/err"; then
    echo "dumpview failed on the generated file:" >&2
    cat "$TMP/err" >&2
    exit 1
fi

# Warm the page cache, then alternate the two programs.
cat "$FILE" >/dev/null
: >"$TMP/dv"
: >"$TMP/xxd"
for _ in $(seq "$RUNS"); do
    one_run "$DUMPVIEW" "$FILE" >>"$TMP/dv"
    one_run xxd "$FILE" >>"$TMP/xxd"
done

DV=$(median <"$TMP/dv")
XX=$(median <"$TMP/xxd")

printf 'file: %s MB of dump packets, %s runs each, output to /dev/null\n' \
    "$(( $(stat -c %s "$FILE") / 1024 / 1024 ))" "$RUNS"
printf '%-10s %12s\n' program "median (s)"
printf '%-10s %12.3f\n' dumpview "$DV" xxd "$XX"
perl -e 'printf "dumpview / xxd: %.2f\n", $ARGV[0] / $ARGV[1]' "$DV" "$XX"

if [ -n "${DUMPVIEW_BENCH_REPORT:-}" ]; then
    bench_report "$(stat -c %s "$FILE")" "$(cat "$TMP/packets")" dumpview "$TMP/dv" xxd "$TMP/xxd" \
        >"$DUMPVIEW_BENCH_REPORT"
fi

if [ -n "$RUNNER" ]; then
    printf 'dumpview peak memory: %s KB\n' "$(awk '{ print $3 }' "$TMP/dv" | sort -g | tail -n1)"
elif [ -x /usr/bin/time ]; then
    /usr/bin/time -v "$DUMPVIEW" "$FILE" >/dev/null 2>"$TMP/time" || true
    RSS=$(awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }' "$TMP/time")
    [ -n "$RSS" ] && printf 'dumpview peak memory: %s KB\n' "$RSS"
fi
