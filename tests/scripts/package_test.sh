#!/usr/bin/env bash
# The Debian package of the build tree BUILD: CPack builds it into a scratch
# folder; it holds what it should (programs with their manual pages, the
# libraries, header, CMake and pkg-config files, the unit, the documents) and
# nothing from the build tree; lintian finds no error in it; unpacked with
# dpkg-deb -x into a scratch root, its merge answers --version and a
# consumer project (SRC/consumer) builds and runs against the unpacked tree
# both with pkg-config and with CMake. The station's skeleton: /etc/zakn/
# with its files as conffiles of the control data, the unit's state and log
# directories, the tmpfiles.d entry owned by zakn made after the user, and
# manual pages with an EXIT STATUS section of their own and passrefill's
# subcommand options. Nothing is installed on the machine.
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
# The deliverables, as the build declares them (ZAK_DELIVERABLES).
. "$build/generated/programs.sh"
programs=$ZAK_DELIVERABLES
want=()
for p in $programs; do want+=("/usr/bin/$p" "/usr/share/man/man1/$p.1.gz"); done
want+=(/usr/include/ZAK_all.h /usr/lib/libzakn.a /usr/lib/libzakn_old.a /usr/lib/libzakn_tlm_open.a
       /usr/lib/cmake/zakn/zaknConfig.cmake /usr/lib/cmake/zakn/zaknConfigVersion.cmake
       /usr/lib/cmake/zakn/zaknTargets.cmake /usr/lib/pkgconfig/zakn.pc /usr/lib/pkgconfig/zakn_old.pc
       "/usr/lib/systemd/system/zakn-pass@.service" /usr/lib/zakn/zakn-pass /usr/lib/sysusers.d/zakn.conf
       /usr/share/doc/zakn/README.md /usr/share/doc/zakn/changelog.gz /usr/share/doc/zakn/copyright
       /usr/share/doc/zakn/examples/example.conf /usr/share/doc/zakn/examples/example.env
       "/usr/share/doc/zakn/examples/zakn-pass@.timer" /usr/lib/tmpfiles.d/zakn.conf
       /usr/share/doc/zakn/docs/testing.md /usr/share/doc/zakn/docs/performance.md /usr/share/doc/zakn/docs/json.md)
etc_files="/etc/zakn/zakn.env /etc/zakn/tlmpath.def /etc/zakn/pass-template.conf /etc/zakn/schedule
           /etc/zakn/passes/example.conf.sample /etc/zakn/passes/example.env.sample"
want+=($etc_files)
for f in "${want[@]}"; do
  grep -qxF "$f" "$work/files" || fail "not in the package: $f"
done
while IFS= read -r f; do
  case "$f" in
    /usr/bin/tovane_sim | /usr/bin/gaugeview_sink | *"$build"* | *CMakeFiles*) fail "in the package but not part of it: $f" ;;
  esac
done <"$work/files"

# The station's configuration: every file under /etc a conffile (dpkg keeps
# the station's edits on upgrade), readable by all and written by root only;
# no request file that a unit would run (NAME.conf), only samples.
dpkg-deb -c "$deb" | awk '{print $1, $2, $6}' | sed 's| \./| /|' >"$work/listing"
mkdir "$work/control"
dpkg-deb -e "$deb" "$work/control" || fail "dpkg-deb -e"
for f in $etc_files; do
  grep -qxF "$f" "$work/control/conffiles" 2>/dev/null || fail "$f is not a conffile of the package"
  grep -qxF -- "-rw-r--r-- root/root $f" "$work/listing" ||
    fail "$f: $(grep -F " $f" "$work/listing" || echo missing) (expected -rw-r--r-- root/root)"
done
grep '^/etc/' "$work/files" | while IFS= read -r f; do
  grep -qxF "$f" "$work/control/conffiles" || echo "FAIL: $f is under /etc but not a conffile"
done | grep . && fail "files under /etc that are not conffiles"
grep -q '^/etc/zakn/passes/.*\.conf$' "$work/files" && fail "the package holds a request file a unit would run"
grep -q '^/var/' "$work/files" && fail "the package ships files under /var (the units and tmpfiles.d make them)"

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
unit=$root/usr/lib/systemd/system/zakn-pass@.service
grep -qx "ExecStart=/usr/lib/zakn/zakn-pass %i" "$unit" ||
  fail "the unit does not run /usr/lib/zakn/zakn-pass: $(grep ExecStart "$unit")"
for line in User=zakn StateDirectory=zakn StateDirectoryMode=0750 LogsDirectory=zakn LogsDirectoryMode=0750; do
  grep -qx "$line" "$unit" || fail "the unit has no $line"
done

# The state directories: made by tmpfiles.d for the user zakn, once the
# postinst has made the user.
tmpfiles=$root/usr/lib/tmpfiles.d/zakn.conf
for d in /var/lib/zakn /var/lib/zakn/passes /var/lib/zakn/status /var/lib/zakn/after /var/lib/zakn/refill \
         /var/lib/zakn/pages /var/log/zakn; do
  grep -Eq "^d +$d +0750 +zakn +zakn( |$)" "$tmpfiles" || fail "tmpfiles.d/zakn.conf does not make $d 0750 zakn zakn"
done
postinst=$work/control/postinst
users_at=$(grep -n 'systemd-sysusers zakn.conf' "$postinst" | head -1 | cut -d: -f1)
dirs_at=$(grep -n 'systemd-tmpfiles --create zakn.conf' "$postinst" | head -1 | cut -d: -f1)
[ -n "$users_at" ] && [ -n "$dirs_at" ] && [ "$users_at" -lt "$dirs_at" ] ||
  fail "the postinst does not make the user (systemd-sysusers) and then the directories (systemd-tmpfiles --create)"
grep -q '^u zakn ' "$root/usr/lib/sysusers.d/zakn.conf" || fail "sysusers.d/zakn.conf makes no user zakn"

# Every page: an EXIT STATUS section of its own, none left under FILES, no
# option parser's internals, SEE ALSO.
for p in $programs; do
  text=$(gzip -dc "$root/usr/share/man/man1/$p.1.gz")
  grep -qx '\.SH "EXIT STATUS"' <<<"$text" || fail "$p.1.gz has no EXIT STATUS section"
  grep -qx '\.SH "SEE ALSO"' <<<"$text" || fail "$p.1.gz has no SEE ALSO section"
  files=$(sed -n '/^\.SH FILES/,/^\.SH /p' <<<"$text")
  grep -qi 'exit status' <<<"$files" && fail "$p.1.gz tells exit statuses under FILES"
  grep -Eq 'ENUM|value in \{|\\-> ?[0-9]|->[0-9]' <<<"$text" && fail "$p.1.gz shows the option parser's internals: $(grep -E 'ENUM|->' <<<"$text" | head -1)"
done
# The page's EXIT STATUS section is written beside the program: it must
# name every status the program's own --help names.
for p in $programs; do
  said=$("$root/usr/bin/$p" --help 2>/dev/null | sed -n '/Exit status/,/^ *$/p' |
         grep -oE '(^|[ ,;:])[0-9]{1,3} ' | grep -oE '[0-9]+' | sort -u)
  [ -n "$said" ] || { fail "$p --help names no exit status"; continue; }
  listed=$(gzip -dc "$root/usr/share/man/man1/$p.1.gz" | awk '/^\.SH / { in_it = ($0 == ".SH \"EXIT STATUS\"") } in_it' |
           grep '^\.B ' | grep -oE '[0-9]+' | sort -u)
  missing=$(comm -23 <(echo "$said") <(echo "$listed") | tr '\n' ' ')
  [ -z "$missing" ] || fail "$p.1.gz: EXIT STATUS lacks $missing(its --help names them)"
done
refill_page=$(gzip -dc "$root/usr/share/man/man1/passrefill.1.gz")
for want_text in '.SS "passrefill plan"' '.SS "passrefill join"' '\fB\-\-out\fR' '\fB\-\-cut\-after\fR' \
                 '\fB\-\-losses\fR' '\fB\-\-catalog\fR' '\fB\-\-rules\fR'; do
  grep -qF -- "$want_text" <<<"$refill_page" || fail "passrefill.1.gz does not carry $want_text"
done
for p in merge real; do
  gzip -dc "$root/usr/share/man/man1/$p.1.gz" | grep -q '^\.SH DIAGNOSTICS' || fail "$p.1.gz has no DIAGNOSTICS (the open's error codes)"
done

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
