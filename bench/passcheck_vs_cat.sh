#!/usr/bin/env bash
# Times passcheck against `cat FILES > /dev/null` on the same archive files,
# with the page cache warm: how close the check comes to reading the bytes.
#
# Usage: bench/passcheck_vs_cat.sh [PASSCHECK_BINARY] [RUNS]
#   PASSCHECK_BINARY  default build/bin/passcheck
#   RUNS              runs of each, default 7 (at least 5)
#
# The archives (PASSCHECK_BENCH_MB in all, default 1024) are made here in a
# temporary directory removed at the end, as merge files a pass: an S-band
# file of status packets (128 bytes), X-band files of mission-data groups
# (eight 1024-byte segments, first / continuation / last), dump files of
# four-part dumps whose identifications follow on; every count runs on, so
# passcheck finds them complete (and must: the script checks its status).
#
# With bench_run beside the binary (a -DZAK_BENCH=ON build) each run is
# measured by it, CPU time and peak memory included. PASSCHECK_BENCH_REPORT
# names a file that then receives one line per program for bench/run.sh:
# "<program> <median s> <median CPU s> <peak KB> <bytes> <packets>".
set -euo pipefail
# shellcheck source=bench/compare_lib.sh
. "$(dirname "$0")/compare_lib.sh"

PASSCHECK=${1:-build/bin/passcheck}
RUNS=${2:-7}
SIZE_MB=${PASSCHECK_BENCH_MB:-1024}

[ -x "$PASSCHECK" ] || { echo "no passcheck binary at $PASSCHECK" >&2; exit 2; }
command -v perl >/dev/null || { echo "perl not found" >&2; exit 2; }
[ "$RUNS" -ge 5 ] || RUNS=5

TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
mkdir -p "$TMP/sband" "$TMP/xband" "$TMP/dump"

perl -e '
    use strict;
    my ($dir, $mb) = @ARGV;
    my $total = $mb * 1024 * 1024;
    my $packets = 0;
    my $body = join("", map { chr(($_ * 31) & 0xFF) } 0 .. 1100);
    sub pkt {
        my ($apid, $flags, $count, $len, $data) = @_;
        my $p = pack("nnnN", 0x0800 | $apid, ($flags << 14) | ($count & 0x3FFF), $len - 7, $count) . $data;
        return $p . substr($body, 0, $len - length($p));
    }
    # S-band: a tenth of the bytes, one file.
    open(my $s, ">:raw", "$dir/sband/20060902_1200000000") or die $!;
    my $n = int($total / 10 / 128);
    for my $i (0 .. $n - 1) { print $s pkt(0x5C4, 3, $i, 128, ""); $packets++ }
    close($s) or die $!;
    # Dumps: a twentieth, files of 1024 dumps of four 256-byte parts.
    my $dumps = int($total / 20 / 1024);
    my ($dc, $addr) = (0, 0);
    for (my $f = 0; $dumps > 0; $f++) {
        open(my $d, ">:raw", sprintf("%s/dump/20060902_13%02d%02d0000", $dir, int($f / 60), $f % 60)) or die $!;
        for my $k (1 .. 1024) {
            for my $part (0 .. 3) {
                my $seq = $part == 0 ? 0x40 : $part == 3 ? 0x80 : 0x00;
                my $id = pack("CCCnCnCCCn", 1, 0, $seq, $part, 0, 233, 0, 0xE1, ($addr >> 16) & 0xFF, $addr & 0xFFFF);
                print $d pkt(0x320, 3, $dc++, 256, $id);
                $addr = ($addr + 233) & 0xFFFFFF;
                $packets++;
            }
            last if --$dumps <= 0;
        }
        close($d) or die $!;
    }
    # X-band: the rest, 16 MB files of groups of eight 1024-byte segments.
    my $rest = $total - (-s "$dir/sband/20060902_1200000000");
    my ($xc, $mid) = (0, 0);
    for (my $f = 0; $rest > 0; $f++) {
        open(my $x, ">:raw", sprintf("%s/xband/20060902_14%02d%02d0000", $dir, int($f / 60), $f % 60)) or die $!;
        for my $g (1 .. 2048) {
            $mid = ($mid + 1) & 0xFFFF;
            for my $seg (0 .. 7) {
                my $fl = $seg == 0 ? 1 : $seg == 7 ? 2 : 0;
                my $data = substr($body, 0, 16) . pack("nCCCCCCC", $mid, 0xC0, 0, 0, 0, 0, 0, $fl << 6);
                print $x pkt(0x1CA, $fl, $xc++, 1024, $data);
                $packets++;
            }
            $rest -= 8 * 1024;
            last if $rest <= 0;
        }
        close($x) or die $!;
    }
    print "$packets\n";
' "$TMP" "$SIZE_MB" >"$TMP/packets"

FILES=("$TMP"/sband/* "$TMP"/xband/* "$TMP"/dump/*)
BYTES=$(cat "${FILES[@]}" | wc -c)

RUNNER=$(bench_runner "$PASSCHECK")

# Sanity, and the page cache warmed: passcheck must find the archives whole.
cat "${FILES[@]}" >/dev/null
if ! "$PASSCHECK" "$TMP/sband" "$TMP/xband" "$TMP/dump" >"$TMP/out" 2>"$TMP/err"; then
    echo "passcheck did not find the generated archives complete:" >&2
    head -n 20 "$TMP/err" "$TMP/out" >&2
    exit 1
fi

: >"$TMP/pc"
: >"$TMP/cat"
for _ in $(seq "$RUNS"); do
    one_run "$PASSCHECK" "$TMP/sband" "$TMP/xband" "$TMP/dump" >>"$TMP/pc"
    one_run cat "${FILES[@]}" >>"$TMP/cat"
done

PC=$(median <"$TMP/pc")
CT=$(median <"$TMP/cat")
printf 'archives: %s files, %s bytes, %s packets, %s runs each, page cache warm\n' \
    "${#FILES[@]}" "$BYTES" "$(cat "$TMP/packets")" "$RUNS"
printf '%-10s %12s %10s\n' program "median (s)" "MB/s"
perl -e 'printf "%-10s %12.3f %10.0f\n", "passcheck", $ARGV[0], $ARGV[2] / $ARGV[0] / 1e6;
         printf "%-10s %12.3f %10.0f\n", "cat", $ARGV[1], $ARGV[2] / $ARGV[1] / 1e6;
         printf "passcheck / cat: %.2f\n", $ARGV[0] / $ARGV[1]' "$PC" "$CT" "$BYTES"

if [ -n "${PASSCHECK_BENCH_REPORT:-}" ]; then
    bench_report "$BYTES" "$(cat "$TMP/packets")" passcheck "$TMP/pc" cat "$TMP/cat" >"$PASSCHECK_BENCH_REPORT"
fi
