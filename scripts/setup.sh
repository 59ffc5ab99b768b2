#!/usr/bin/env bash
# Installs the Debian 12 packages that wendle needs, only those missing.
#   setup.sh build   compiler, CMake, Ninja and the libraries
#   setup.sh test    the above, GoogleTest and the peer programs the tests run
#   setup.sh fuzz    build, clang and libFuzzer (fuzz/run.sh)
#   setup.sh cross   test, the 64-bit ARM cross toolchain and qemu (scripts/aarch64-check.sh)
#   setup.sh ci      test, fuzz and cross together
#   setup.sh bench   test, and the peers the benchmarks compare with
set -euo pipefail

level=${1:-build}
build=(g++ cmake ninja-build pkg-config zlib1g-dev libzstd-dev libssl-dev libisal-dev libdeflate-dev)
test=(libgtest-dev gzip pigz zstd openssl python3 python3-indexed-gzip file strace groff-base
      mandoc dpkg-dev lintian doxygen tabix samtools isal python3-dev pybind11-dev python3-pytest
      python3-dask python3-distributed)
fuzz=(clang libclang-rt-14-dev libfuzzer-14-dev)
cross=(qemu-user-static gcc-aarch64-linux-gnu g++-aarch64-linux-gnu zlib1g-dev:arm64
       libzstd-dev:arm64 libssl-dev:arm64)
bench=(pigz time valgrind isal gztool)

case "$level" in
  build) wanted=("${build[@]}") ;;
  test) wanted=("${build[@]}" "${test[@]}") ;;
  fuzz) wanted=("${build[@]}" "${fuzz[@]}") ;;
  cross) wanted=("${build[@]}" "${test[@]}" "${cross[@]}") ;;
  ci) wanted=("${build[@]}" "${test[@]}" "${fuzz[@]}" "${cross[@]}") ;;
  bench) wanted=("${build[@]}" "${test[@]}" "${bench[@]}") ;;
  *) echo "usage: $0 [build|test|fuzz|cross|ci|bench]" >&2; exit 2 ;;
esac

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo=sudo; fi

installed() {
  [ "$(dpkg-query -W -f='${db:Status-Abbrev}' "$1" 2>/dev/null | cut -c1-2)" = "ii" ]
}

missing=()
need_arm64=no
for pkg in "${wanted[@]}"; do
  if [ "$pkg" = python3 ] && command -v python3 >/dev/null; then continue; fi
  if ! installed "$pkg"; then
    missing+=("$pkg")
    case "$pkg" in *:arm64) need_arm64=yes ;; esac
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all packages for '$level' are installed"
  exit 0
fi

echo "setup: installing ${missing[*]}"
if [ "$need_arm64" = yes ] && ! dpkg --print-foreign-architectures | grep -qx arm64; then
  $sudo dpkg --add-architecture arm64
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
