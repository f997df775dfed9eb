#!/usr/bin/env bash
# make demo never sends the status stream to a program it did not start.
# With a stranger listening on port 10006 (in this test's own network
# namespace): the demo runs its chain in a private namespace of its own and
# the stranger gets nothing; told it may not have one (ZAK_DEMO_SHARED_NET=1)
# it refuses to start, and the stranger still gets nothing; on a free port
# without a namespace it runs with its own monitor.
# Usage: demo_test.sh BUILD SRC
set -uo pipefail
build=$1 src=$2
skip() { echo "SKIPPED: $*"; exit 77; }

# This test's own network namespace, so that its stranger is alone on 10006.
if [ -z "${ZAK_DEMO_TEST_NS:-}" ]; then
  command -v unshare >/dev/null && command -v ip >/dev/null ||
    skip "unshare or ip is not installed (scripts/deps.sh test installs util-linux and iproute2)"
  if [ "$(id -u)" -eq 0 ]; then ns=(unshare --net); else ns=(unshare --map-root-user --net); fi
  "${ns[@]}" true 2>/dev/null ||
    skip "no private network namespace for this test here (needs root or unprivileged user namespaces)"
  exec "${ns[@]}" env ZAK_DEMO_TEST_NS=1 bash -c 'ip link set lo up && exec "$0" "$@"' "$0" "$@"
fi
unset ZAK_DEMO_SHARED_NET ZAK_DEMO_PRIVATE_NET

work=$(mktemp -d "${TMPDIR:-/tmp}/zakn-demo-XXXXXX")
stranger_pid=
cleanup() {
  [ -n "$stranger_pid" ] && kill "$stranger_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
size() { stat -c %s "$1" 2>/dev/null || echo 0; }

"$build/bin/gaugeview_sink" --port 10006 --out "$work/stranger.bin" >"$work/stranger.out" 2>&1 &
stranger_pid=$!
for _ in $(seq 100); do
  grep -q "listening on port" "$work/stranger.out" 2>/dev/null && break
  sleep 0.1
done
grep -q "listening on port 10006" "$work/stranger.out" || { cat "$work/stranger.out"; echo "FAIL: no stranger"; exit 1; }

# A private namespace of its own: the whole chain runs, its own monitor gets
# the stream.
"$src/scripts/demo.sh" "$build" "$work/private" >"$work/private.log" 2>&1; rc=$?
[ $rc -eq 0 ] || { cat "$work/private.log"; fail "demo in a private namespace: status $rc"; }
grep -q "private network namespace" "$work/private.log" || fail "demo did not say it used a private namespace"
[ "$(size "$work/private/monitor.bin")" -gt 0 ] || fail "demo's own monitor received nothing"
[ "$(size "$work/stranger.bin")" -eq 0 ] || fail "the stranger on port 10006 received $(size "$work/stranger.bin") bytes"

# No namespace allowed, port taken: refused before anything runs.
ZAK_DEMO_SHARED_NET=1 "$src/scripts/demo.sh" "$build" "$work/shared" >"$work/shared.log" 2>&1; rc=$?
[ $rc -eq 1 ] || fail "demo without a namespace, port taken: status $rc, expected 1"
grep -q "port 10006 is taken" "$work/shared.log" && grep -q "not starting" "$work/shared.log" ||
  fail "demo without a namespace, port taken: no refusal: $(cat "$work/shared.log")"
[ ! -e "$work/shared/merge.out" ] || fail "demo without a namespace, port taken: merge ran"
[ "$(size "$work/stranger.bin")" -eq 0 ] || fail "the stranger on port 10006 received $(size "$work/stranger.bin") bytes"

# No namespace, port free: the demo's own monitor takes it and the chain runs.
kill "$stranger_pid"; wait "$stranger_pid" 2>/dev/null; stranger_pid=
ZAK_DEMO_SHARED_NET=1 "$src/scripts/demo.sh" "$build" "$work/free" >"$work/free.log" 2>&1; rc=$?
[ $rc -eq 0 ] || { cat "$work/free.log"; fail "demo without a namespace, port free: status $rc"; }
[ "$(size "$work/free/monitor.bin")" -gt 0 ] || fail "demo without a namespace: its own monitor received nothing"

[ $failures -eq 0 ] && echo "demo: ok"
exit $((failures > 0))
