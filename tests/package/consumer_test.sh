#!/usr/bin/env bash
# Installs ek from SOURCE_DIR into scratch prefixes, once static and once
# shared, then builds and runs consumer programs against each install through
# find_package(ek) and through pkg-config; checks that a shared libek exports
# nothing but what include/ declares, and that the manual page renders.
#   consumer_test.sh SOURCE_DIR WORK_DIR C_COMPILER CXX_COMPILER
set -euo pipefail
src=$1 work=$2 cc=$3 cxx=$4
for tool in gzip zstd pkg-config nm; do
  command -v "$tool" >/dev/null || { echo "consumer test needs $tool, which is not installed" >&2; exit 1; }
done
rm -rf "$work"
mkdir -p "$work"

fail() { echo "FAIL: $*" >&2; exit 1; }

# check_exports LIB INCLUDE_DIR: the defined dynamic symbols of a shared libek are exactly
# the ek_ names that the public headers declare (less the zstd module's and
# the ISA-L library's, which live elsewhere).
check_exports() {
  local lib=$1
  find "$2" -name '*.h' ! -name ek_stream_zstd.h ! -name ek_stream_isal.h ! -name ek_gzindex_isal.h \
    -exec grep -hoE 'EK_API [^;(]*\bek_[a-z0-9_]+' {} + | grep -oE 'ek_[a-z0-9_]+$' |
    sort -u >"$work/declared"
  nm -D --defined-only "$lib" | awk '$2 ~ /^[A-Z]$/ {print $3}' | sort -u >"$work/exported"
  if ! diff -u "$work/declared" "$work/exported"; then
    fail "$lib exports differ from the declarations in include/ (- declared only, + exported only)"
  fi
  echo "exports of $(basename "$lib"): $(wc -l <"$work/exported") symbols, all declared in include/"
}

for kind in static shared; do
  shared=OFF
  [ "$kind" = shared ] && shared=ON
  prefix=$work/prefix-$kind
  echo "== $kind library"
  cmake -S "$src" -B "$work/build-$kind" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" -DBUILD_SHARED_LIBS=$shared \
    -DEK_BUILD_TESTS=OFF -DEK_BUILD_BENCH=OFF -DCMAKE_INSTALL_PREFIX="$prefix" >/dev/null
  cmake --build "$work/build-$kind" >/dev/null
  cmake --install "$work/build-$kind" >/dev/null
  libdir=$prefix/lib
  [ -d "$libdir" ] || libdir=$(dirname "$(find "$prefix" -name 'ek.pc' | head -n 1)")/..
  if [ "$kind" = shared ]; then
    lib=$(find "$prefix" -name 'libek.so.*.*.*' | head -n 1)
    [ -n "$lib" ] || fail "no libek.so.MAJOR.MINOR.PATCH installed"
    soname=$(objdump -p "$lib" | awk '$1 == "SONAME" {print $2}')
    [ "$soname" = libek.so.3 ] || fail "soname is '$soname', not libek.so.3"
    check_exports "$lib" "$prefix/include"
  else
    find "$prefix" -name libek.a | grep -q . || fail "no libek.a installed"
    page=$(find "$prefix" -path '*man1/wendle.1')
    [ -n "$page" ] || fail "no manual page installed"
    if command -v groff >/dev/null; then
      warnings=$(groff -ww -z -man "$page" 2>&1)
      [ -z "$warnings" ] || fail "groff warns about wendle.1: $warnings"
    fi
  fi

  # Through the CMake package.
  cmake -S "$src/tests/package/consumer" -B "$work/consumer-$kind" -G Ninja \
    -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
  cmake --build "$work/consumer-$kind" >/dev/null
  "$work/consumer-$kind/consumer_c" "$work/c-$kind.gz"
  "$work/consumer-$kind/consumer_cxx" "$work/cxx-$kind.gz"
  "$work/consumer-$kind/consumer_zstd" "$work/z-$kind.zst"
  gzip -t "$work/c-$kind.gz" "$work/cxx-$kind.gz" || fail "gzip -t refuses what the consumers wrote"
  zstd -q -t "$work/z-$kind.zst" || fail "zstd -t refuses what the zstd consumer wrote"

  # Through pkg-config, as a Makefile would.
  pcdir=$(dirname "$(find "$prefix" -name ek.pc | head -n 1)")
  export PKG_CONFIG_PATH=$pcdir
  static_flag=""
  [ "$kind" = static ] && static_flag=--static
  # shellcheck disable=SC2046
  "$cc" -o "$work/pc-c-$kind" "$src/tests/package/consumer/consumer.c" \
    $(pkg-config $static_flag --cflags --libs ek) -Wl,-rpath,"$pcdir/.."
  # shellcheck disable=SC2046
  "$cc" -o "$work/pc-zstd-$kind" "$src/tests/package/consumer/consumer_zstd.c" \
    $(pkg-config $static_flag --cflags --libs ek-zstd) -Wl,-rpath,"$pcdir/.."
  if [ "$kind" = static ]; then
    # Nothing but C libraries: a C++ runtime dependency of libek.a shows here.
    ldd "$work/pc-c-$kind" | grep -q 'libstdc++' && fail "static consumer needs libstdc++"
  fi
  "$work/pc-c-$kind" "$work/pc-$kind.gz"
  "$work/pc-zstd-$kind" "$work/pc-$kind.zst"
  gzip -t "$work/pc-$kind.gz" || fail "gzip -t refuses what the pkg-config consumer wrote"
  zstd -q -t "$work/pc-$kind.zst" || fail "zstd -t refuses what the pkg-config zstd consumer wrote"
  unset PKG_CONFIG_PATH
done
echo "package consumers: static and shared, find_package and pkg-config: ok"
