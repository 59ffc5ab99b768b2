#!/usr/bin/env bash
# Installs ek from SOURCE_DIR as a user would and builds programs against it:
#   static  configured for its prefix (-DCMAKE_INSTALL_PREFIX), installed there
#   shared  configured for another prefix with Debian's library folder
#           (lib/<multiarch triplet>, as the release preset), installed with
#           `cmake --install --prefix`; its wendle must start from there
#           without LD_LIBRARY_PATH; the same tree then makes the Debian
#           packages, which are unpacked into a scratch root, checked for their
#           documentation, changelog and README (every path it names is
#           installed), built against (a fully static program too, through
#           pkg-config --static), installed into and removed from a scratch
#           dpkg database (nothing left behind), and checked by lintian
#   subproject  the source tree added with add_subdirectory: only the
#           libraries are built and no test framework is looked for
# Each install is used through find_package(ek), through pkg-config and
# through the README's plain compiler flags; a shared libek's exports are
# compared with the installed headers' declarations (check_exports.sh).
#   consumer_test.sh SOURCE_DIR WORK_DIR C_COMPILER CXX_COMPILER
set -euo pipefail
src=$1 work=$2 cc=$3 cxx=$4
here=$src/tests/package
for tool in gzip zstd pkg-config nm cpack dpkg dpkg-deb dpkg-query dpkg-shlibdeps dpkg-architecture; do
  command -v "$tool" >/dev/null || { echo "consumer test needs $tool, which is not installed" >&2; exit 1; }
done
rm -rf "$work"
mkdir -p "$work"

fail() { echo "FAIL: $*" >&2; exit 1; }

# Where ccache is installed, the three builds of the library share their
# objects: the trees differ only in paths below WORK_DIR, which it ignores.
if command -v ccache >/dev/null; then
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache CCACHE_BASEDIR=$work
fi

# A sample file and its gzip, written by gzip, for the ISA-L reader.
seq 1 4000 >"$work/sample.txt"
gzip -9 -c "$work/sample.txt" >"$work/sample.txt.gz"
has_isal=no
[ -e /usr/include/isa-l/igzip_lib.h ] && has_isal=yes

# build_tree KIND SHARED CONFIGURE_PREFIX: configures and builds the library
# and the tool, as a user's release build (no tests, no benchmarks); a shared
# one with Debian's library folder, as the release preset.
build_tree() {
  cmake -S "$src" -B "$work/build-$1" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" -DBUILD_SHARED_LIBS="$2" \
    -DEK_MULTIARCH_LIBDIR="$2" \
    -DEK_BUILD_TESTS=OFF -DEK_BUILD_BENCH=OFF -DEK_BUILD_EXAMPLES=OFF -DCMAKE_INSTALL_PREFIX="$3" >/dev/null
  cmake --build "$work/build-$1" >/dev/null
}

# consume KIND ROOT LIBDIR: builds and runs the consumers against an install
# whose prefix is ROOT and library folder LIBDIR, every way a user would.
consume() {
  local kind=$1 root=$2 libdir=$3
  local out=$work/out-$kind
  mkdir -p "$out"

  # Through the CMake package.
  cmake -S "$here/consumer" -B "$out/cmake" -G Ninja \
    -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_PREFIX_PATH="$root" >/dev/null
  cmake --build "$out/cmake" >/dev/null
  "$out/cmake/consumer_c" "$out/c.gz"
  "$out/cmake/consumer_cxx" "$out/cxx.gz"
  "$out/cmake/consumer_zstd" "$out/z.zst"
  gzip -t "$out/c.gz" "$out/cxx.gz" || fail "gzip -t refuses what the consumers wrote ($kind)"
  zstd -q -t "$out/z.zst" || fail "zstd -t refuses what the zstd consumer wrote ($kind)"
  if [ "$has_isal" = yes ]; then
    compgen -G "$libdir/libek_isal.*" >/dev/null || fail "the $kind install has no libek_isal"
    [ -x "$out/cmake/consumer_isal" ] || fail "the CMake package of the $kind install has no ek::isal"
    "$out/cmake/consumer_isal" "$work/sample.txt.gz" "$work/sample.txt"
  fi

  # Through pkg-config, as a Makefile would; the .pc files find their prefix
  # from their own place.
  local static_flag="" rpath=()
  if [ "$kind" = static ]; then static_flag=--static; else rpath=("-Wl,-rpath,$libdir"); fi
  export PKG_CONFIG_PATH=$libdir/pkgconfig
  case "$(pkg-config --variable=includedir ek)" in
    "$root"/*) ;;
    *) fail "ek.pc of the $kind install points elsewhere: $(pkg-config --variable=includedir ek)" ;;
  esac
  # shellcheck disable=SC2046
  "$cc" -o "$out/pc-c" "$here/consumer/consumer.c" $(pkg-config $static_flag --cflags --libs ek) "${rpath[@]}"
  # shellcheck disable=SC2046
  "$cc" -o "$out/pc-zstd" "$here/consumer/consumer_zstd.c" \
    $(pkg-config $static_flag --cflags --libs ek-zstd) "${rpath[@]}"
  if [ "$kind" = static ]; then
    # Nothing but C libraries: a C++ runtime dependency of libek.a shows here.
    ldd "$out/pc-c" | grep -q 'libstdc++' && fail "static consumer needs libstdc++"
  fi
  "$out/pc-c" "$out/pc.gz"
  "$out/pc-zstd" "$out/pc.zst"
  gzip -t "$out/pc.gz" || fail "gzip -t refuses what the pkg-config consumer wrote ($kind)"
  zstd -q -t "$out/pc.zst" || fail "zstd -t refuses what the pkg-config zstd consumer wrote ($kind)"
  if [ "$has_isal" = yes ]; then
    # shellcheck disable=SC2046
    "$cc" -o "$out/pc-isal" "$here/consumer/consumer_isal.c" \
      $(pkg-config $static_flag --cflags --libs ek-isal) "${rpath[@]}"
    "$out/pc-isal" "$work/sample.txt.gz" "$work/sample.txt"
  fi
  unset PKG_CONFIG_PATH

  # Through the README's plain flags (P = the prefix).
  local inc=(-I"$root/include") libs=(-L"$libdir")
  # Static: the dependencies after -lek; shared: libek brings its own.
  local deps=(-lz -lcrypto -pthread) isal=(-lek_isal -lek -lisal)
  if [ "$kind" != static ]; then
    deps=("${rpath[@]}")
    isal=(-lek_isal -lek)
  fi
  "$cc" -o "$out/plain-c" "${inc[@]}" "$here/consumer/consumer.c" "${libs[@]}" -lek "${deps[@]}"
  "$cc" -o "$out/plain-zstd" "${inc[@]}" "$here/consumer/consumer_zstd.c" \
    "$libdir/ek_stream_zstd.o" "${libs[@]}" -lek -lzstd "${deps[@]}"
  "$out/plain-c" "$out/plain.gz"
  "$out/plain-zstd" "$out/plain.zst"
  gzip -t "$out/plain.gz" || fail "gzip -t refuses what the plain-flags consumer wrote ($kind)"
  zstd -q -t "$out/plain.zst" || fail "zstd -t refuses what the plain-flags zstd consumer wrote ($kind)"
  if [ "$has_isal" = yes ]; then
    "$cc" -o "$out/plain-isal" "${inc[@]}" "$here/consumer/consumer_isal.c" "${libs[@]}" \
      "${isal[@]}" "${deps[@]}"
    "$out/plain-isal" "$work/sample.txt.gz" "$work/sample.txt"
  fi
}

# The installed wendle runs from its prefix, with nothing on the loader's path.
run_installed_wendle() {
  local wendle=$1 label=$2
  cp "$work/sample.txt" "$work/wendle-$label.txt"
  env -u LD_LIBRARY_PATH "$wendle" "$work/wendle-$label.txt" >/dev/null ||
    fail "$label wendle does not run (exit $?)"
  gzip -t "$work/wendle-$label.txt.gz" || fail "gzip -t refuses what the $label wendle wrote"
}

echo "== static library, prefix given at configure time"
prefix=$work/prefix-static
build_tree static OFF "$prefix"
cmake --install "$work/build-static" >/dev/null
[ -f "$prefix/lib/libek.a" ] || fail "no libek.a installed"
[ -f "$prefix/share/doc/wendle/LICENSE" ] || fail "no LICENSE installed"
for name in wendle ekgz; do
  page=$prefix/share/man/man1/$name.1
  [ -f "$page" ] || fail "no manual page $name.1 installed"
  if command -v groff >/dev/null; then
    warnings=$(groff -ww -z -man "$page" 2>&1)
    [ -z "$warnings" ] || fail "groff warns about $name.1: $warnings"
  fi
done
consume static "$prefix" "$prefix/lib"

echo "== shared library, prefix given at install time"
prefix=$work/prefix-shared
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
libdir=$prefix/lib/$multiarch
build_tree shared ON /nonexistent/configured-prefix
cmake --install "$work/build-shared" --prefix "$prefix" >/dev/null
lib=$libdir/libek.so.3
[ -f "$lib" ] || fail "no libek.so.3 installed"
soname=$(objdump -p "$lib" | awk '$1 == "SONAME" {print $2}')
[ "$soname" = libek.so.3 ] || fail "soname is '$soname', not libek.so.3"
[ -f "$libdir/libek.a" ] || fail "a shared build installs no libek.a beside libek.so"
isal_lib=""
[ "$has_isal" = yes ] && isal_lib=$libdir/libek_isal.so.3
libdeflate_lib=""
[ -f "$libdir/libek_libdeflate.so.3" ] && libdeflate_lib=$libdir/libek_libdeflate.so.3
bash "$here/check_exports.sh" "$(command -v gcc || echo "$cc")" "$prefix/include" "$lib" "$isal_lib" "$libdir/ek_stream_zstd.o" "$libdeflate_lib"
runpath=$(objdump -p "$prefix/bin/wendle" | awk '$1 == "RUNPATH" {print $2}')
[ "$runpath" = "\$ORIGIN/../lib/$multiarch" ] || fail "wendle's run path is '$runpath'"
run_installed_wendle "$prefix/bin/wendle" shared
runpath=$(objdump -p "$prefix/bin/ekgz" | awk '$1 == "RUNPATH" {print $2}')
[ "$runpath" = "\$ORIGIN/../lib/$multiarch" ] || fail "ekgz's run path is '$runpath'"
cp "$work/sample.txt" "$work/ekgz-shared.txt"
env -u LD_LIBRARY_PATH "$prefix/bin/ekgz" -i "$work/ekgz-shared.txt" ||
  fail "the installed ekgz does not run (exit $?)"
gzip -t "$work/ekgz-shared.txt.gz" || fail "gzip -t refuses what the installed ekgz wrote"
consume shared "$prefix" "$libdir"

echo "== Debian packages of the shared build"
(cd "$work/build-shared" && cpack -G DEB >/dev/null) || fail "cpack -G DEB failed"
debs=$work/build-shared/packages
version=$(sed -nE 's/^#define EK_VERSION_STRING "(.*)"/\1/p' "$prefix/include/ek/ek_version.h")
for package in libek3 libek-dev wendle ekgz; do
  [ -f "$debs/${package}_${version}_$(dpkg --print-architecture).deb" ] || fail "no $package package"
done
depends() { dpkg-deb -f "$debs/$1"_*.deb Depends; }
for need in "libek3 (= $version)" zlib1g-dev libssl-dev libzstd-dev; do
  depends libek-dev | grep -qF "$need" || fail "libek-dev does not depend on $need: $(depends libek-dev)"
done
for package in wendle ekgz; do
  depends $package | grep -qF "libek3 (= $version)" ||
    fail "$package does not depend on libek3: $(depends $package)"
done
depends libek3 | grep -qF "libssl3" || fail "libek3's dependencies lack libssl3: $(depends libek3)"
root=$work/debroot
for deb in "$debs"/*.deb; do dpkg-deb -x "$deb" "$root"; done
for package in libek3 libek-dev wendle ekgz; do
  grep -q '^License: Expat' "$root/usr/share/doc/$package/copyright" || fail "$package has no MIT copyright file"
  # The changelog is made from CHANGELOG.md: this version's entry, then the
  # text of every version down to the first. A release's packages carry
  # its dated section first, never work still unreleased.
  log=$root/usr/share/doc/$package/changelog.gz
  [ "$(gzip -dc "$log" | head -n 1)" = "$package ($version) unstable; urgency=medium" ] ||
    fail "$package's changelog does not open on version $version"
  first=$(gzip -dc "$log" | grep -m 1 '^  Version ')
  [[ "$first" =~ ^\ \ Version\ ${version//./\\.}\ .*[0-9]{4}-[0-9]{2}-[0-9]{2}$ ]] ||
    fail "$package's changelog opens on '$first', not the dated section of $version"
  gzip -dc "$log" | grep -qiE '^  Version .*unreleased' && fail "$package's changelog has an Unreleased section"
  gzip -dc "$log" | grep -q '^  Version 3\.0\.3$' || fail "$package's changelog lacks CHANGELOG.md's versions"
  # The README points at installed files only: every /usr path it names
  # (with its wildcards) is in the packages.
  readme=$root/usr/share/doc/$package/README
  [ -f "$readme" ] || fail "$package has no README"
  for path in $(grep -o '/usr/[^ ,:)]*' "$readme" | sort -u); do
    # shellcheck disable=SC2086
    compgen -G "$root"$path >/dev/null || fail "$package's README names $path, which no package installs"
  done
done
# The libraries in Debian's multiarch folder.
[ -f "$root/usr/lib/$multiarch/libek.so.3" ] || fail "libek3 has no usr/lib/$multiarch/libek.so.3"
# libek-dev carries the reference (opening on the main page, which links the
# headers), the examples, the index file format and the README.
doc=./usr/share/doc/libek-dev
contents=$(dpkg-deb -c "$debs"/libek-dev_*.deb | awk '{print $NF}')
for file in html/index.html html/ek__stream__gzindex_8h.html examples/gzindex_random.c \
  examples/gunzip_parallel.c examples/pgz_index.c examples/gzip_file.c gzindex-format.md README; do
  grep -qxF "$doc/$file" <<<"$contents" || fail "libek-dev lacks $doc/$file"
done
grep -q 'href="ek__stream__pgz_8h.html"' "$root/usr/share/doc/libek-dev/html/index.html" ||
  fail "the reference's main page does not link the headers"
run_installed_wendle "$root/usr/bin/wendle" packaged
# ekgz is a package of its own, found by its name.
ekgz_contents=$(dpkg-deb -c "$debs"/ekgz_*.deb | awk '{print $NF}')
for file in ./usr/bin/ekgz ./usr/share/man/man1/ekgz.1.gz; do
  grep -qxF "$file" <<<"$ekgz_contents" || fail "the ekgz package lacks $file"
done
dpkg-deb -c "$debs"/wendle_*.deb | grep -q 'bin/ekgz$' && fail "the wendle package holds ekgz too"
debian_libdir=$(dirname "$(find "$root/usr" -name ek.pc)")/..
consume deb "$root/usr" "$(cd "$debian_libdir" && pwd)"

# A fully static program of an example, through pkg-config --static against
# the installed libek.a: its private dependencies must be complete.
export PKG_CONFIG_PATH=$root/usr/lib/$multiarch/pkgconfig
# shellcheck disable=SC2046
"$cc" -static -o "$work/static-example" "$src/examples/gzip_file.c" \
  $(pkg-config --static --cflags --libs ek) 2>"$work/static-link.log" ||
  fail "a static link with pkg-config --static --libs ek fails: $(cat "$work/static-link.log")"
unset PKG_CONFIG_PATH
ldd "$work/static-example" >/dev/null 2>&1 && fail "the static example is linked dynamically"
"$work/static-example" "$work/sample.txt" "$work/static.gz"
gzip -dc "$work/static.gz" | cmp -s - "$work/sample.txt" || fail "the static example's gzip differs"

# Installed into a scratch dpkg database and removed, libek3 leaves nothing
# behind: no maintainer script or conffile keeps it in the "rc" state.
for deb in "$debs"/*.deb; do
  for script in preinst postinst prerm postrm; do
    dpkg-deb -I "$deb" "$script" >/dev/null 2>&1 && fail "$(basename "$deb") has a $script script"
  done
  [ -z "$(dpkg-deb -f "$deb" Conffiles)" ] || fail "$(basename "$deb") has conffiles"
done
dpkgroot=$work/dpkgroot
mkdir -p "$dpkgroot/var/lib/dpkg/info" "$dpkgroot/var/lib/dpkg/updates"
touch "$dpkgroot/var/lib/dpkg/status" "$dpkgroot/var/lib/dpkg/available"
dpkg_scratch() { dpkg --root="$dpkgroot" --log=/dev/null --force-not-root --force-depends "$@"; }
dpkg_scratch -i "$debs"/libek3_*.deb >/dev/null || fail "libek3 does not install into a scratch root"
dpkg_scratch -r libek3 >/dev/null || fail "libek3 cannot be removed"
state=$(dpkg-query --root="$dpkgroot" -W -f='${db:Status-Abbrev}' libek3 2>/dev/null || true)
[ -z "$state" ] || [ "${state:0:2}" = "un" ] || fail "removing libek3 leaves it in state '$state'"
if command -v lintian >/dev/null; then
  lintian --fail-on error "$debs"/*.deb ||
    fail "lintian finds errors in the packages"
fi

echo "== ek as a subproject"
sub=$work/subproject
cmake -S "$here/subproject" -B "$sub" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" -DEK_SOURCE_DIR="$src" >/dev/null
grep -q '^GTest_DIR\|^GTEST_' "$sub/CMakeCache.txt" && fail "a subproject build looks for GoogleTest"
cmake --build "$sub" >/dev/null
programs=$(cd "$sub" && find . -path '*/CMakeFiles' -prune -o -type f -perm -u+x ! -name '*.so*' -print | sort | tr '\n' ' ')
[ "$programs" = "./consumer_c ./consumer_zstd " ] ||
  fail "a subproject build makes programs besides the consumer's: $programs"
"$sub/consumer_c" "$work/sub.gz"
gzip -t "$work/sub.gz" || fail "gzip -t refuses what the subproject consumer wrote"

echo "package consumers: static, shared, Debian packages and subproject: ok"
