#!/usr/bin/env bash
# CTest prints why each skipped test was skipped (skip_reasons.cmake as its
# post-test command): a small project whose tests skip the ways ours do (a
# test program's GTEST_SKIP() << "why" output, a script's "SKIPPED: why" with
# status 77, a "SKIPPED PART: why" in a passing test, a skip with no reason,
# brackets and semicolons in the output), run twice with other reasons the
# second time, so that a reason of the run before is never shown.
# Usage: skip_reasons_test.sh SOURCE_DIR
set -uo pipefail
script="$1/tests/support/skip_reasons.cmake"
work=$(mktemp -d "${TMPDIR:-/tmp}/zakn-skips-XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

cat >"$work/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.16)
project(skips NONE)
enable_testing()
add_test(NAME gtest_like COMMAND sh -c "echo '[ RUN      ] A.B'; echo 'a.cpp:9: Skipped'; echo \"needs $ENV{WHY} [root]; really\"; echo; echo '[  SKIPPED ] A.B (0 ms)'")
set_tests_properties(gtest_like PROPERTIES SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
add_test(NAME script COMMAND sh -c "echo 'some [unbalanced output'; echo 'SKIPPED: no $ENV{WHY} here'; exit 77")
set_tests_properties(script PROPERTIES SKIP_RETURN_CODE 77)
add_test(NAME part COMMAND sh -c "echo 'SKIPPED PART: $ENV{WHY} is missing'; exit 0")
add_test(NAME silent COMMAND sh -c "echo 'b.cpp:3: Skipped'; echo; echo '[  SKIPPED ] C.D (0 ms)'")
set_tests_properties(silent PROPERTIES SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
add_test(NAME passes COMMAND true)
file(WRITE ${PROJECT_BINARY_DIR}/CTestCustom.cmake
  "set(CTEST_CUSTOM_POST_TEST \"${CMAKE_COMMAND} -DLOG=${PROJECT_BINARY_DIR}/Testing/Temporary/LastTest.log -P ${SKIP_REASONS}\")\n")
CMAKE

for why in first second; do
  WHY=$why cmake -S "$work" -B "$work/build" -DSKIP_REASONS="$script" >"$work/configure.log" 2>&1 ||
    { cat "$work/configure.log"; exit 1; }
  out=$(cd "$work/build" && ctest -j2 2>&1)
  for want in "Skipped tests (4) and why:" "  gtest_like: needs $why <root>, really" "  script: no $why here" \
              "  part (in part): $why is missing" "  silent: (no reason given)"; do
    grep -qxF -- "$want" <<<"$out" || fail "run '$why': no line '$want' in: $out"
  done
  [ "$why" = second ] && grep -q "first" <<<"$out" && fail "the second run shows a reason of the first: $out"
  grep -q "passes:" <<<"$out" && fail "a passing test listed as skipped: $out"
done

[ $failures -eq 0 ] && echo "skip reasons: ok"
exit $((failures > 0))
