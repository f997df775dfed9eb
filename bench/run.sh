#!/usr/bin/env bash
# Benchmarks of the ground chain: one table with the machine on top.
#
# Usage: bench/run.sh [BUILD_DIR]      (make bench builds BUILD_DIR first)
#
# End to end: tovane_sim serves a generated pass to each client, standard
# output to /dev/null, archives and logs in a temporary directory. The time of
# a run is from the first data delivery (the simulator's --log time stamp) to
# the client's exit, so the fixed 2-second wait before the open request does
# not count. null_client opens the same request with the same library, sends
# the same data requests and discards every delivery: it is the limit, and
# "ratio" is a program's median over the null client's median at the same
# pass length. Clients marked +monitor run with gaugeview_sink on port 10006
# (the status monitor). The runs take turns, RUNS rounds of all clients.
# tovane_sim's row gives its own CPU time while it served the null client:
# the ratio there is that CPU time over the null client's time (how busy the
# simulator was).
#
# Two generated mixes of the long pass: "today" (--generate: mission-data
# groups of 1-8 packets, so that merge starts a new X-band file about every
# 11.5 packets and bandfold one every few packets) and "long" (--md-group 64:
# groups of 64-127 packets, where filing, not file creation, dominates).
# "goal" is the ratio each client is to stay within on that mix, and "calls/pkt"
# the client's system calls per packet, counted in a separate run under
# strace -f with a pass of BENCH_COUNT_PACKETS (never in a timed run); the
# table of counts below the main one adds the calls per new archive file.
# "sim CPU s" is the simulator's own CPU time in the same runs, to be read
# beside the null client's wall time: a simulator that is busy most of that
# time would flatter every ratio. The counted calls by kind are listed under
# the table.
#
# The null client and the +monitor clients once more with a shorter pass
# (today's mix) show that peak memory does not grow with the pass length.
#
# dumpview and xxd print the same 100 MB dump file (bench/dumpview_vs_xxd.sh);
# ratio: over xxd.
#
# passcheck checks about 1 GB of archives (S-band, X-band, dump) and cat reads
# the same files to /dev/null, page cache warm (bench/passcheck_vs_cat.sh);
# ratio: over cat.
#
# Micro-benchmarks (Google Benchmark, micro_bench): median of RUNS
# repetitions; "packets" is the items of one iteration (records, headers,
# conversions, dump packets), "bytes" its bytes, "median s" its time.
#
# Environment (defaults in brackets):
#   BENCH_PACKETS        packets of the long pass [1000000]
#   BENCH_SMALL_PACKETS  packets of the short pass, 0 for none [200000]
#   BENCH_RUNS           runs of each measurement, at least 5 [5]
#   BENCH_SEED           seed of the generated pass [1]
#   BENCH_MIXES          the mixes of the long pass ["today long"]
#   BENCH_GROUP          mission-data group length of the long mix [64]
#   BENCH_COUNT_PACKETS  packets of the system-call counting runs, 0 for none
#                        [100000]
#   BENCH_DUMP_MB        size of the dump file [100]
#   BENCH_PASSCHECK_MB   size of passcheck's archives [1024]
#   BENCH_MICRO          0 to leave out the micro-benchmarks [1]
#   BENCH_CLIENTS        the end-to-end clients, as labels [all of them:
#                        "null_client merge merge+monitor passfold+monitor bandfold+monitor"]
#   BENCH_SMALL_CLIENTS  the clients of the short pass [the null client and
#                        the +monitor ones]
#   BENCH_MICRO_TIME     minimum seconds of each micro-benchmark repetition [0.1]
#   BENCH_KEEP           a directory to keep the raw results in [none]
#
# Port 10006 is fixed; as root the benchmark runs in a private network
# namespace of its own, so that it does not meet the tests' monitors.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-build}"
case "$build" in /*) ;; *) build="$root/$build" ;; esac
bin="$build/bin"

PACKETS=${BENCH_PACKETS:-1000000}
SMALL=${BENCH_SMALL_PACKETS:-200000}
RUNS=${BENCH_RUNS:-5}
SEED=${BENCH_SEED:-1}
DUMP_MB=${BENCH_DUMP_MB:-100}
PASSCHECK_MB=${BENCH_PASSCHECK_MB:-1024}
MICRO=${BENCH_MICRO:-1}
CLIENTS=${BENCH_CLIENTS:-"null_client merge merge+monitor passfold+monitor bandfold+monitor"}
SMALL_CLIENTS=${BENCH_SMALL_CLIENTS:-"null_client merge+monitor passfold+monitor bandfold+monitor"}
MICRO_TIME=${BENCH_MICRO_TIME:-0.1}
MIXES=${BENCH_MIXES:-"today long"}
GROUP=${BENCH_GROUP:-64}
COUNT=${BENCH_COUNT_PACKETS:-100000}
[ "$RUNS" -ge 5 ] || RUNS=5

for p in tovane_sim gaugeview_sink null_client bench_run merge passfold bandfold dumpview passcheck; do
  [ -x "$bin/$p" ] || { echo "bench: $bin/$p is missing; build with -DZAK_BENCH=ON (make bench)" >&2; exit 2; }
done

monitor_port=10006
port_in_use() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
if [ -z "${ZAK_BENCH_PRIVATE_NET:-}" ] && [ "$(id -u)" -eq 0 ] && command -v unshare >/dev/null &&
   command -v ip >/dev/null; then
  exec unshare -n env ZAK_BENCH_PRIVATE_NET=1 bash -c 'ip link set lo up && exec "$0" "$@"' "$0" "$@"
fi
if port_in_use "$monitor_port"; then
  echo "bench: port $monitor_port is taken and no private network namespace is possible:" >&2
  echo "bench: the +monitor runs are left out" >&2
  CLIENTS=$(printf '%s\n' $CLIENTS | grep -v '+monitor' | tr '\n' ' ')
  SMALL_CLIENTS=$(printf '%s\n' $SMALL_CLIENTS | grep -v '+monitor' | tr '\n' ' ')
fi

TMP=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$TMP"
}
trap cleanup EXIT
results="$TMP/results"   # label packets mix wall cpu rss sim_cpu sim_rss bytes
counts="$TMP/counts"     # label mix packets total write sendto openat close other files archive_calls
: >"$results"
: >"$counts"
if [ "$COUNT" -gt 0 ] && ! command -v strace >/dev/null; then
  echo "bench: strace is missing (scripts/deps.sh bench installs it): no system-call counts" >&2
  COUNT=0
fi

# Waits for "<name> listening on port N" in a file and prints N.
wait_port() {
  local i
  for i in $(seq 100); do
    if grep -q "listening on port" "$1" 2>/dev/null; then
      sed -n 's/.*listening on port \([0-9]*\).*/\1/p' "$1" | head -n1
      return 0
    fi
    sleep 0.1
  done
  echo "bench: no 'listening' line in $1: $(cat "$1")" >&2
  return 1
}

# The simulator's options for a mix.
mix_args() { if [ "$1" = long ]; then echo "--md-group $GROUP"; fi; }

# One end-to-end run: run_one LABEL PACKETS MIX [count]. The label names the
# program, with "+monitor" for a run with the status monitor. With "count"
# the client runs under strace -f and its system calls are counted instead
# of its time.
run_one() {
  local label="$1" n="$2" mix="$3" mode="${4:-time}" prog="${1%+monitor}" d="$TMP/run" sink_pid="" sim_pid port status
  local -a wrap=("$bin/bench_run" "$d/client.rep")
  [ "$mode" = count ] && wrap=(strace -f -y -o "$d/strace.txt")
  rm -rf "$d"
  mkdir -p "$d/sband" "$d/xband" "$d/dump" "$d/log"
  if [ "$label" != "$prog" ]; then
    "$bin/gaugeview_sink" --port "$monitor_port" --out /dev/null >"$d/sink.out" 2>&1 &
    sink_pid=$!
    pids+=("$sink_pid")
    wait_port "$d/sink.out" >/dev/null
  fi
  # shellcheck disable=SC2046
  "$bin/bench_run" "$d/sim.rep" "$bin/tovane_sim" --generate "$n" --seed "$SEED" $(mix_args "$mix") \
    --log "$d/sim.log" >"$d/sim.out" 2>&1 &
  sim_pid=$!
  pids+=("$sim_pid")
  port=$(wait_port "$d/sim.out")
  echo "2 $port 010203040506 0a0b0c0d0e0f 127.0.0.1" >"$d/tlmpath.def"
  # All bands, antenna 1, a start time before the pass, no end time, the
  # packet service with every APID.
  printf '3\n1\n20060902120000\n \n1\n63\n' >"$d/answers"
  set +e
  (cd "$d" && env TLMPATH="$d/tlmpath.def" ZAKN_LOG="$d/log/" SBAND_ARCHIVE="$d/sband/" \
      XBAND_ARCHIVE="$d/xband/" DUMP_ARCHIVE="$d/dump/" \
      "${wrap[@]}" "$bin/$prog" <"$d/answers" >/dev/null 2>"$d/client.err")
  status=$?
  set -e
  wait "$sim_pid" || true
  if [ -n "$sink_pid" ]; then
    kill "$sink_pid" 2>/dev/null || true
    wait "$sink_pid" 2>/dev/null || true
  fi
  pids=()
  if [ "$status" -ne 0 ]; then
    echo "bench: $label exited with status $status; its standard error ends with:" >&2
    tail -n 5 "$d/client.err" >&2
    exit 1
  fi
  if [ "$mode" = count ]; then
    # strace -f -y: one line per call ("PID name(args) = result", a call
    # another thread interrupted once more as "<... name resumed>"), each
    # descriptor with its path. The calls on archive files are those on a
    # descriptor of sband/, xband/ or dump/ and the opens of such a path;
    # over the files the run created, the calls per new file.
    local files
    files=$(find "$d/sband" "$d/xband" "$d/dump" -type f | wc -l)
    awk -v label="$label" -v mix="$mix" -v n="$n" -v files="$files" '
      / resumed>/ || !/^[0-9]+ +[a-z_0-9]+\(/ { next }
      {
        name = $2; sub(/\(.*/, "", name); c[name]++; t++
        if ($0 ~ /^[0-9]+ +[a-z_0-9]+\([0-9]+<[^>]*\/(sband|xband|dump)\// ||
            $0 ~ /^[0-9]+ +openat\(AT_FDCWD[^,]*, "[^"]*\/(sband|xband|dump)\//)
          archive++
      }
      END {
        other = t - c["write"] - c["sendto"] - c["openat"] - c["close"]
        printf "%s %s %s %d %d %d %d %d %d %d %d\n", label, mix, n, t, c["write"], c["sendto"], c["openat"],
               c["close"], other, files, archive
      }' "$d/strace.txt" >>"$counts"
    return
  fi
  awk -v label="$label" -v n="$n" -v mix="$mix" '
    FILENAME ~ /sim.log$/ {
      if ($2 == "send" && $4 == "0") { if (t0 == "") t0 = $1; bytes += $6 - 32 }
      next
    }
    FILENAME ~ /client.rep$/ { end = $2; cpu = $6; rss = $8; next }
    FILENAME ~ /sim.rep$/ { scpu = $6; srss = $8; next }
    END { printf "%s %s %s %.6f %s %s %s %s %d\n", label, n, mix, end - t0, cpu, rss, scpu, srss, bytes }
  ' "$d/sim.log" "$d/client.rep" "$d/sim.rep" >>"$results"
}

median() {
  sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "nan"; else if (NR % 2) print v[(NR + 1) / 2];
                                      else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
# field LABEL PACKETS MIX COLUMN: the median of a column of the results.
field() { awk -v l="$1" -v n="$2" -v m="$3" -v c="$4" '$1 == l && $2 == n && $3 == m { print $c }' "$results" | median; }

# The passes: "PACKETS:MIX" pairs.
passes=""
for mix in $MIXES; do passes="$passes $PACKETS:$mix"; done
[ "$SMALL" -gt 0 ] && passes="$passes $SMALL:today"
# clients_of PACKETS: the clients run with a pass of that length.
clients_of() { if [ "$1" = "$PACKETS" ]; then echo "$CLIENTS"; else echo "$SMALL_CLIENTS"; fi; }
for r in $(seq "$RUNS"); do
  for pass in $passes; do
    n=${pass%:*} mix=${pass#*:}
    for label in $(clients_of "$n"); do
      echo "bench: $label, $n packets ($mix), run $r of $RUNS" >&2
      run_one "$label" "$n" "$mix"
    done
  done
done
if [ "$COUNT" -gt 0 ]; then
  for mix in $MIXES; do
    for label in $CLIENTS; do
      echo "bench: $label, $COUNT packets ($mix), system calls counted" >&2
      run_one "$label" "$COUNT" "$mix" count
    done
  done
fi
# goal LABEL MIX: the ratio a client is to stay within.
goal() {
  case "$1:$2" in
    null_client:*) echo "-" ;;
    *:long) echo 1.5 ;;
    merge:*|passfold+monitor:*) echo 2.0 ;;
    *) echo 2.5 ;;
  esac
}
# calls_per_packet LABEL MIX: counted system calls per packet, or "-".
calls_per_packet() {
  awk -v l="$1" -v m="$2" '$1 == l && $2 == m { printf "%.2f", $4 / $3; found = 1 }
                           END { if (!found) print "-" }' "$counts"
}

# dumpview against xxd on the same dump file.
dumpview_report="$TMP/dumpview"
DUMPVIEW_BENCH_MB="$DUMP_MB" DUMPVIEW_BENCH_REPORT="$dumpview_report" \
  "$root/bench/dumpview_vs_xxd.sh" "$bin/dumpview" "$RUNS" >"$TMP/dumpview.out" 2>&1 ||
  { cat "$TMP/dumpview.out" >&2; exit 1; }

# passcheck against cat on the same archives.
passcheck_report="$TMP/passcheck"
echo "bench: passcheck and cat over ${PASSCHECK_MB} MB of archives" >&2
PASSCHECK_BENCH_MB="$PASSCHECK_MB" PASSCHECK_BENCH_REPORT="$passcheck_report" \
  "$root/bench/passcheck_vs_cat.sh" "$bin/passcheck" "$RUNS" >"$TMP/passcheck.out" 2>&1 ||
  { cat "$TMP/passcheck.out" >&2; exit 1; }

# Micro-benchmarks.
micro_json="$TMP/micro.json"
if [ "$MICRO" != 0 ] && [ -x "$bin/micro_bench" ]; then
  echo "bench: micro-benchmarks" >&2
  "$bin/micro_bench" --benchmark_repetitions="$RUNS" --benchmark_report_aggregates_only=true \
    --benchmark_min_time="$MICRO_TIME" \
    --benchmark_out="$micro_json" --benchmark_out_format=json >/dev/null
fi

[ -n "${BENCH_KEEP:-}" ] && mkdir -p "$BENCH_KEEP" && cp "$results" "$counts" "$dumpview_report" "$passcheck_report" "$BENCH_KEEP"/ &&
  { [ ! -f "$micro_json" ] || cp "$micro_json" "$BENCH_KEEP"/; }

# ---------------------------------------------------------------- the table
cpu_model=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n1)
echo
echo "machine: $(nproc) cores, ${cpu_model:-unknown CPU}, load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "pass: generated, seed $SEED; end-to-end times from the first data delivery, medians of $RUNS runs;"
echo "mix today: mission-data groups of 1-8 packets; long: of $GROUP-$((2 * GROUP - 1)) (--md-group $GROUP)"
fmt='%-30s %-5s %9s %11s %10s %11s %9s %8s %9s %9s %9s %7s %5s\n'
# shellcheck disable=SC2059
printf "$fmt" program mix packets bytes "median s" packets/s MB/s "CPU s" "sim CPU s" "peak KB" "calls/pkt" ratio goal
# row LABEL MIX PACKETS BYTES SECONDS CPU SIM_CPU RSS CALLS RATIO GOAL: one formatted row.
row() {
  awk -v l="$1" -v x="$2" -v n="$3" -v b="$4" -v s="$5" -v c="$6" -v sc="$7" -v m="$8" -v k="$9" \
      -v r="${10}" -v g="${11}" -v fmt="$fmt" 'BEGIN {
    pps = (s > 0 && n != "-") ? sprintf("%.0f", n / s) : "-"
    mbs = (s > 0 && b != "-") ? sprintf("%.1f", b / s / 1e6) : "-"
    sec = (s < 0.01) ? sprintf("%.3g", s) : sprintf("%.3f", s)
    cpu = (c == "-") ? "-" : (c < 0.01) ? sprintf("%.3g", c) : sprintf("%.2f", c)
    scpu = (sc == "-") ? "-" : sprintf("%.2f", sc)
    rat = (r == "-") ? "-" : sprintf("%.2f", r)
    printf fmt, l, x, n, b, sec, pps, mbs, cpu, scpu, m, k, rat, g
  }'
}
for pass in $passes; do
  n=${pass%:*} mix=${pass#*:}
  null_wall=$(field null_client "$n" "$mix" 4)
  for label in $(clients_of "$n"); do
    wall=$(field "$label" "$n" "$mix" 4)
    ratio=$(awk -v a="$wall" -v b="$null_wall" 'BEGIN { print (b > 0) ? a / b : "-" }')
    [ "$label" = null_client ] || [ "$null_wall" != nan ] || ratio="-"
    calls="-"
    [ "$n" = "$PACKETS" ] && calls=$(calls_per_packet "$label" "$mix")
    row "$label" "$mix" "$n" "$(field "$label" "$n" "$mix" 9)" "$wall" "$(field "$label" "$n" "$mix" 5)" \
      "$(field "$label" "$n" "$mix" 7)" "$(field "$label" "$n" "$mix" 6)" "$calls" "$ratio" "$(goal "$label" "$mix")"
  done
  if printf '%s\n' $(clients_of "$n") | grep -qx null_client; then
    sim_cpu=$(field null_client "$n" "$mix" 7)
    row "tovane_sim (for null_client)" "$mix" "$n" "$(field null_client "$n" "$mix" 9)" "$null_wall" "$sim_cpu" "-" \
      "$(field null_client "$n" "$mix" 8)" "-" "$(awk -v a="$sim_cpu" -v b="$null_wall" 'BEGIN { print a / b }')" "-"
  fi
done
# dumpview_report lines: program median_s cpu_s rss_kb bytes packets
xxd_s=$(awk '$1 == "xxd" { print $2 }' "$dumpview_report")
while read -r prog s c m b p; do
  row "$prog (${DUMP_MB} MB dump)" "-" "$p" "$b" "$s" "$c" "-" "$m" "-" "$(awk -v a="$s" -v b="$xxd_s" 'BEGIN { print a / b }')" "-"
done <"$dumpview_report"
# passcheck_report lines: program median_s cpu_s rss_kb bytes packets
cat_s=$(awk '$1 == "cat" { print $2 }' "$passcheck_report")
while read -r prog s c m b p; do
  row "$prog (${PASSCHECK_MB} MB archives)" "-" "$p" "$b" "$s" "$c" "-" "$m" "-" "$(awk -v a="$s" -v b="$cat_s" 'BEGIN { print a / b }')" "-"
done <"$passcheck_report"
if [ -s "$counts" ]; then
  echo
  echo "system calls per packet by kind, and per new archive file (strace -f -y, $COUNT-packet passes;"
  echo "calls/file: the calls on archive files over the files the run created)"
  cfmt='%-22s %-5s %9s %9s %9s %9s %9s %9s %9s %10s\n'
  # shellcheck disable=SC2059
  printf "$cfmt" program mix total write sendto openat close other "new files" calls/file
  awk -v fmt="$cfmt" '{ printf fmt, $1, $2, sprintf("%.3f", $4 / $3), sprintf("%.3f", $5 / $3),
                        sprintf("%.3f", $6 / $3), sprintf("%.3f", $7 / $3), sprintf("%.3f", $8 / $3),
                        sprintf("%.3f", $9 / $3), $10, ($10 > 0) ? sprintf("%.2f", $11 / $10) : "-" }' "$counts"
  echo
fi
if [ -f "$micro_json" ]; then
  perl -MJSON::PP -e '
    local $/; my $j = decode_json(<STDIN>);
    my %scale = (ns => 1e-9, us => 1e-6, ms => 1e-3, s => 1);
    for my $b (@{ $j->{benchmarks} }) {
      next unless ($b->{aggregate_name} // "") eq "median";
      my $k = $scale{ $b->{time_unit} };
      my ($real, $cpu) = ($b->{real_time} * $k, $b->{cpu_time} * $k);
      my $items = $b->{items_per_second} ? sprintf("%.0f", $b->{items_per_second} * $cpu) : "-";
      my $bytes = $b->{bytes_per_second} ? sprintf("%.0f", $b->{bytes_per_second} * $cpu) : "-";
      (my $name = $b->{run_name}) =~ s/^BM_//;
      print join(" ", "micro:$name", $items, $bytes, $real, $cpu), "\n";
    }' <"$micro_json" | while read -r name items bytes real cpu; do
    row "$name" "-" "$items" "$bytes" "$real" "$cpu" "-" "-" "-" "-" "-"
  done
fi

# The catalogue of passes: a generated SQLite catalogue of a station's 10
# years (BENCH_CATALOG_PASSES, default 21900 and 219000 passes), recording a
# pass after its check and the coverage query; BENCH_CATALOG=0 leaves it out.
if [ "${BENCH_CATALOG:-1}" != 0 ] && [ -x "$bin/catalog_bench" ]; then
  echo
  # shellcheck disable=SC2086
  "$bin/catalog_bench" "$TMP/catalog" ${BENCH_CATALOG_PASSES:-21900 219000}
fi
