#!/usr/bin/env bash
# The Debian package of the build tree BUILD: CPack builds it into a scratch
# folder; it holds what it should (programs with their manual pages, the
# libraries, header, CMake and pkg-config files, the unit, the documents) and
# nothing from the build tree; lintian finds no error in it; unpacked with
# dpkg-deb -x into a scratch root, its merge answers --version and a
# consumer project (SRC/consumer) builds and runs against the unpacked tree
# both with pkg-config and with CMake. Nothing is installed on the machine.
# Usage: package_test.sh BUILD SRC CXX
# A missing tool skips the test (status 77) with a line that says which.
set -uo pipefail
build=$1 src=$2 cxx=$3
skip() { echo "SKIPPED: $*"; exit 77; }
for tool in cpack dpkg-deb dpkg-shlibdeps file pkg-config; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/deps.sh test installs it)"
done
[ -f "$build/CPackConfig.cmake" ] || { echo "FAIL: $build/CPackConfig.cmake missing"; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/zakn-package-XXXXXX")
lintian_pid=
trap '[ -n "$lintian_pid" ] && kill "$lintian_pid" 2>/dev/null; rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The package, built the way `make package` does, into the scratch folder.
if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"; echo "FAIL: cpack"; exit 1
fi
debs=("$work"/out/*.deb)
[ -f "${debs[0]}" ] || { cat "$work/cpack.log"; echo "FAIL: no .deb made"; exit 1; }
deb=${debs[0]}
version=$(dpkg-deb -f "$deb" Version)
echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes, version $version"

# What it holds, against the list of what it should.
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' | grep -v '/$' | sort >"$work/files"
programs="merge merge_brief merge_seg merge_hk merge_old passfold bandfold bandfold_mid real dumpview passcheck passrefill passcatalog passschedule"
want=()
for p in $programs; do want+=("/usr/bin/$p" "/usr/share/man/man1/$p.1.gz"); done
want+=(/usr/include/ZAK_all.h /usr/lib/libzakn.a /usr/lib/libzakn_old.a /usr/lib/libzakn_tlm_open.a
       /usr/lib/cmake/zakn/zaknConfig.cmake /usr/lib/cmake/zakn/zaknConfigVersion.cmake
       /usr/lib/cmake/zakn/zaknTargets.cmake /usr/lib/pkgconfig/zakn.pc /usr/lib/pkgconfig/zakn_old.pc
       "/usr/lib/systemd/system/zakn-pass@.service" /usr/lib/zakn/zakn-pass /usr/lib/sysusers.d/zakn.conf
       /usr/share/doc/zakn/README.md /usr/share/doc/zakn/changelog.gz /usr/share/doc/zakn/copyright
       /usr/share/doc/zakn/examples/example.conf /usr/share/doc/zakn/examples/example.env
       "/usr/share/doc/zakn/examples/zakn-pass@.timer")
for f in "${want[@]}"; do
  grep -qxF "$f" "$work/files" || fail "not in the package: $f"
done
while IFS= read -r f; do
  case "$f" in
    /usr/bin/tovane_sim | /usr/bin/gaugeview_sink | *"$build"* | *CMakeFiles*) fail "in the package but not part of it: $f" ;;
  esac
done <"$work/files"

# Debian's own checks, in the background while the rest goes on: no error
# (warnings and notes are printed, not failed).
if command -v lintian >/dev/null; then
  lintian --allow-root --no-tag-display-limit "$deb" >"$work/lintian.txt" 2>&1 &
  lintian_pid=$!
else
  echo "SKIPPED PART: lintian is not installed (scripts/deps.sh test installs it): the package is not linted"
fi

# Unpacked into a scratch root, never installed.
root=$work/root
dpkg-deb -x "$deb" "$root" || { echo "FAIL: dpkg-deb -x"; exit 1; }
out=$("$root/usr/bin/merge" --version 2>&1); rc=$?
[ $rc -eq 0 ] && [ "$out" = "merge $version" ] || fail "unpacked merge --version: status $rc, output '$out'"
for p in $programs; do
  page=$root/usr/share/man/man1/$p.1.gz
  gzip -dc "$page" 2>/dev/null | grep -q "^\.TH ${p^^} " || fail "$p.1.gz is not a manual page of $p"
done
gzip -dc "$root/usr/share/man/man1/merge.1.gz" | grep -q 'TLMPATH' ||
  fail "merge.1.gz does not carry merge's --help (no TLMPATH in it)"
grep -qx "ExecStart=/usr/lib/zakn/zakn-pass %i" "$root/usr/lib/systemd/system/zakn-pass@.service" ||
  fail "the unit does not run /usr/lib/zakn/zakn-pass: $(grep ExecStart "$root/usr/lib/systemd/system/zakn-pass@.service")"

# A consumer against the unpacked tree: pkg-config (both generations) ...
export PKG_CONFIG_PATH=$root/usr/lib/pkgconfig PKG_CONFIG_LIBDIR=$root/usr/lib/pkgconfig
mkdir "$work/pc"
if "$cxx" -o "$work/pc/consumer" "$src/consumer/consumer.cpp" $(pkg-config --cflags --libs zakn) \
     >"$work/pc.log" 2>&1; then
  "$work/pc/consumer" || fail "the pkg-config consumer (current generation) failed"
else
  cat "$work/pc.log"; fail "the consumer does not build with pkg-config zakn"
fi
if "$cxx" -DCONSUMER_OLD=1 -o "$work/pc/consumer_old" "$src/consumer/consumer.cpp" \
     $(pkg-config --cflags --libs zakn_old) >"$work/pc_old.log" 2>&1; then
  (cd "$work" && "$work/pc/consumer_old") || fail "the pkg-config consumer (older generation) failed"
else
  cat "$work/pc_old.log"; fail "the consumer does not build with pkg-config zakn_old"
fi

# ... and CMake's find_package.
gen=()
command -v ninja >/dev/null && gen=(-G Ninja)
if cmake -S "$src/consumer" -B "$work/cm" "${gen[@]}" -DCMAKE_CXX_COMPILER="$cxx" \
     -DCMAKE_PREFIX_PATH="$root/usr" -DCMAKE_BUILD_TYPE=Release >"$work/cm.log" 2>&1 &&
   cmake --build "$work/cm" >>"$work/cm.log" 2>&1; then
  "$work/cm/consumer" || fail "the CMake consumer (current generation) failed"
  (cd "$work" && "$work/cm/consumer_old") || fail "the CMake consumer (older generation) failed"
  grep -q "$root/usr/lib/cmake/zakn" "$work/cm/CMakeCache.txt" ||
    fail "the CMake consumer did not find the unpacked package"
else
  cat "$work/cm.log"; fail "the consumer does not build with CMake against the unpacked package"
fi

if [ -n "$lintian_pid" ]; then
  wait "$lintian_pid"
  if grep -q '^E: ' "$work/lintian.txt"; then
    fail "lintian reports errors:"; grep '^E: ' "$work/lintian.txt"
  fi
  grep -c '^W: ' "$work/lintian.txt" | sed 's/^/lintian warnings: /'
fi

[ $failures -eq 0 ] && echo "package: ok"
exit $((failures > 0))
