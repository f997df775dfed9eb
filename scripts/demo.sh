#!/usr/bin/env bash
# The whole ground chain on this machine's loopback: tovane_sim serves a
# generated pass, gaugeview_sink stands in for the status monitor, and merge
# answers its dialogue from prepared input and files the pass. Then shows
# what was filed. Everything goes to demo-out/ (or OUT_DIR).
# Usage: scripts/demo.sh [BUILD_DIR [OUT_DIR]]
#
# merge sends the status stream to whatever listens on the monitor's port,
# 10006, which is fixed. So the demo runs the chain in a private network
# namespace with a loopback of its own, where only its own gaugeview_sink
# listens: as root a network namespace, as an ordinary user a user namespace
# with one (where the machine allows unprivileged user namespaces). Where
# neither is allowed (or with ZAK_DEMO_SHARED_NET=1) it uses the machine's
# loopback only if its own gaugeview_sink gets port 10006, and otherwise
# refuses to start: it never sends the stream to a program it did not start.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-build}"
case "$build" in /*) ;; *) build="$root/$build" ;; esac
bin="$build/bin"
out="${2:-$root/demo-out}"
case "$out" in /*) ;; *) out="$PWD/$out" ;; esac
monitor_port=10006

for p in merge tovane_sim gaugeview_sink; do
  if [ ! -x "$bin/$p" ]; then
    echo "demo: $bin/$p is missing; build first (make build)" >&2
    exit 1
  fi
done

port_in_use() {
  (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

refuse() {
  echo "demo: $*" >&2
  echo "demo: not starting: merge would send the status stream to a program this demo did not start." >&2
  echo "demo: free port $monitor_port, or run where a private network namespace is allowed (as root, or" >&2
  echo "demo: as an ordinary user where unprivileged user namespaces are allowed)." >&2
  exit 1
}

# Into a private network namespace (once: the re-run inside has
# ZAK_DEMO_PRIVATE_NET set).
if [ -z "${ZAK_DEMO_PRIVATE_NET:-}" ] && [ -z "${ZAK_DEMO_SHARED_NET:-}" ] &&
   command -v unshare >/dev/null && command -v ip >/dev/null; then
  if [ "$(id -u)" -eq 0 ]; then ns=(unshare --net); else ns=(unshare --map-root-user --net); fi
  if "${ns[@]}" true 2>/dev/null; then
    echo "demo: running the chain in a private network namespace (its own loopback and port $monitor_port)"
    exec "${ns[@]}" env ZAK_DEMO_PRIVATE_NET=1 bash -c 'ip link set lo up && exec "$0" "$@"' "$0" "$build" "$out"
  fi
fi
if [ -z "${ZAK_DEMO_PRIVATE_NET:-}" ]; then
  echo "demo: no private network namespace here: using this machine's loopback"
  if port_in_use "$monitor_port"; then
    refuse "port $monitor_port is taken by another program."
  fi
fi

rm -rf "$out"
mkdir -p "$out/sband" "$out/xband" "$out/dump" "$out/log"

pids=()
cleanup() {
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
}
trap cleanup EXIT

# Waits for "<name> listening on port N" in a file and prints N.
wait_port() {
  local file="$1" i
  for i in $(seq 100); do
    if grep -q "listening on port" "$file" 2>/dev/null; then
      sed -n 's/.*listening on port \([0-9]*\).*/\1/p' "$file" | head -n1
      return 0
    fi
    sleep 0.1
  done
  echo "demo: no 'listening' line in $file" >&2
  return 1
}

# Our own monitor holds port 10006 until merge has ended.
"$bin/gaugeview_sink" --port "$monitor_port" --out "$out/monitor.bin" >"$out/gaugeview_sink.out" 2>&1 &
pids+=($!)
if ! wait_port "$out/gaugeview_sink.out" >/dev/null 2>&1; then
  refuse "gaugeview_sink could not listen on port $monitor_port ($(cat "$out/gaugeview_sink.out"))."
fi

"$bin/tovane_sim" --generate 3000 --seed 7 --start 20060902123456 --log "$out/tovane_sim.log" \
  --packet-list "$out/packet-list.txt" >"$out/tovane_sim.out" 2>&1 &
sim_pid=$!
pids+=("$sim_pid")
port="$(wait_port "$out/tovane_sim.out")"

# The environment definition file: request type, server port, our
# identifier, the server's identifier, server host.
cat >"$out/tlmpath.def" <<EOF
# type port own-id       server-id    host
2 $port 010203040506 0a0b0c0d0e0f 127.0.0.1
EOF

# The operator's answers: all bands, antenna 1, a start time of fourteen
# digits (its newline is the thrown-away line), a blank end time (to the end
# of the pass), the packet service with every APID, and the VCID mask line.
printf '3\n1\n20060902120000\n \n1\n63\n' >"$out/answers.txt"

echo "== merge: fetching a generated pass of 3000 packets from tovane_sim on port $port"
set +e
env TLMPATH="$out/tlmpath.def" ZAKN_LOG="$out/log/" \
  SBAND_ARCHIVE="$out/sband/" XBAND_ARCHIVE="$out/xband/" DUMP_ARCHIVE="$out/dump/" \
  "$bin/merge" <"$out/answers.txt" >"$out/merge.out" 2>"$out/merge.err"
status=$?
set -e
wait "$sim_pid" 2>/dev/null || true
sleep 0.2
kill "${pids[0]}" 2>/dev/null || true
wait "${pids[0]}" 2>/dev/null || true
pids=()

echo "merge exit status: $status (standard output in demo-out/merge.out, standard error in demo-out/merge.err)"
echo
echo "== the first record lines merge printed"
grep -m 8 '^Data ' "$out/merge.out" || true
echo
echo "== what merge reported on standard error (FILENAME lines counted, not listed)"
grep -v '^FILENAME = ' "$out/merge.err" || true
echo "FILENAME lines: $(grep -c '^FILENAME = ' "$out/merge.err" || true)"
echo
for kind in sband xband dump; do
  files=("$out/$kind"/*)
  if [ ! -f "${files[0]}" ]; then
    echo "== demo-out/$kind/: no files"
    echo
    continue
  fi
  echo "== demo-out/$kind/: ${#files[@]} file(s), $(cat "${files[@]}" | wc -c) bytes; the first ones:"
  for f in "${files[@]:0:3}"; do
    echo "   $(basename "$f")  $(stat -c %s "$f") bytes"
  done
  echo "   packets per APID in all of them:"
  cat "${files[@]}" >"$out/$kind.all"
  "$bin/gaugeview_sink" --report "$out/$kind.all" | sed 's/^/   /'
  rm -f "$out/$kind.all"
  echo
done
for f in "$out/log"/*; do
  [ -f "$f" ] || continue
  lines=$(wc -l <"$f")
  echo "== run log demo-out/log/$(basename "$f") ($lines lines; the first 8 and the last 2)"
  head -n 8 "$f"
  if [ "$lines" -gt 10 ]; then
    echo "..."
    tail -n 2 "$f"
  elif [ "$lines" -gt 8 ]; then
    tail -n $((lines - 8)) "$f"
  fi
done
echo
echo "== what the status monitor received"
if [ -f "$out/monitor.bin" ]; then
  "$bin/gaugeview_sink" --report "$out/monitor.bin"
else
  echo "(no status monitor in this run)"
fi
first_dump="$(ls "$out/dump" 2>/dev/null | head -n1 || true)"
if [ -x "$bin/dumpview" ] && [ -n "$first_dump" ]; then
  echo
  echo "== dumpview demo-out/dump/$first_dump (first 20 lines)"
  "$bin/dumpview" "$out/dump/$first_dump" | head -n 20 || true
fi
if [ -x "$bin/passcheck" ]; then
  echo
  echo "== passcheck: where every served packet went (the archives against the run log and the"
  echo "   simulator's packet list; every packet's fate in demo-out/accounting.txt, plots in"
  echo "   demo-out/passcheck.html)"
  logs=("$out/log"/*)
  set +e
  "$bin/passcheck" "$out/sband" "$out/xband" "$out/dump" --log "${logs[0]}" \
    --packet-list "$out/packet-list.txt" --accounting "$out/accounting.txt" \
    --html "$out/passcheck.html" 2>"$out/passcheck.err"
  pc_status=$?
  set -e
  echo "passcheck exit status: $pc_status (problems, one per line, in demo-out/passcheck.err)"
  head -n 5 "$out/passcheck.err"
fi
if [ -x "$bin/passcheck" ] && [ -x "$bin/passcatalog" ]; then
  echo
  echo "== the station's catalogue: the pass recorded in demo-out/catalog.db (calendar in demo-out/catalog.html)"
  "$bin/passcheck" "$out/sband" "$out/xband" "$out/dump" --log "${logs[0]}" \
    --packet-list "$out/packet-list.txt" --catalog "$out/catalog.db" >/dev/null 2>>"$out/passcheck.err" || true
  "$bin/passcatalog" "$out/catalog.db" --days --html "$out/catalog.html" || true
fi
exit "$status"
