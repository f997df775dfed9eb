#!/usr/bin/env bash
# Installs the build tree BUILD into a temporary prefix, checks that only the
# deliverables (with their manual pages), the libraries, the header, the
# package files (CMake, pkg-config), the service unit with what it runs, the
# user and directory entries, the station's configuration (PREFIX/etc/zakn)
# and the documents are there,
# then configures, builds and runs the consumer project SRC against it with
# the compiler CXX and the compiler's own default language standard; FLAGS
# (for a sanitized build: its -fsanitize option) go to compiling and linking.
# Usage: run.sh BUILD SRC CXX [FLAGS]
set -euo pipefail
build=$1 src=$2 cxx=$3 flags=${4:-}
work=$(mktemp -d "${TMPDIR:-/tmp}/zakn-consumer-XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; exit 1; }

# What was installed, as paths under the prefix.
got=$(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' | sort)
# The deliverables, as the build declares them (ZAK_DELIVERABLES).
. "$build/generated/programs.sh"
want_bin=$ZAK_DELIVERABLES
unexpected=()
while IFS= read -r f; do
  case "$f" in
    bin/*) [[ " $want_bin " == *" ${f#bin/} "* ]] || unexpected+=("$f") ;;
    lib*/libzakn.a|lib*/libzakn_old.a|lib*/libzakn_tlm_open.a) ;;
    include/ZAK_all.h) ;;
    lib*/cmake/zakn/*.cmake) ;;
    lib*/pkgconfig/zakn.pc|lib*/pkgconfig/zakn_old.pc) ;;
    share/man/man1/*.1.gz) [[ " $want_bin " == *" $(basename "$f" .1.gz) "* ]] || unexpected+=("$f") ;;
    "lib/systemd/system/zakn-pass@.service"|"lib/systemd/system/zakn-after@.service"|lib/zakn/zakn-pass|lib/sysusers.d/zakn.conf|lib/tmpfiles.d/zakn.conf) ;;
    etc/zakn/*) ;;
    share/doc/zakn/*) ;;
    *) unexpected+=("$f") ;;
  esac
done <<<"$got"
if [ ${#unexpected[@]} -gt 0 ]; then
  echo "installed but not part of the package: ${unexpected[*]}"
  exit 1
fi
for f in include/ZAK_all.h bin/merge bin/dumpview; do
  [ -e "$prefix/$f" ] || { echo "not installed: $f"; exit 1; }
done
for lib in libzakn.a libzakn_old.a libzakn_tlm_open.a; do
  ls "$prefix"/lib*/"$lib" >/dev/null 2>&1 || { echo "not installed: $lib"; exit 1; }
done

gen=()
command -v ninja >/dev/null && gen=(-G Ninja)
cmake -S "$src" -B "$work/build" "${gen[@]}" -DCMAKE_CXX_COMPILER="$cxx" \
      -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >"$work/configure.log" 2>&1 \
  || { cat "$work/configure.log"; exit 1; }
cmake --build "$work/build" || exit 1
"$work/build/consumer"
(cd "$work" && "$work/build/consumer_old")
