#!/usr/bin/env bash
# Builds the 64-bit ARM deliverables with the `aarch64-static` preset (a
# statically linked wendle, the ek_stream_zstd.o module and libek.a) and
# checks them under qemu-aarch64-static:
#   - `file` reports wendle and the module as aarch64, wendle as statically
#     linked;
#   - wendle compresses and extracts a file (text and binary) back to the
#     same bytes, its output passes the host's `gzip -t`, and it extracts
#     what the host's gzip wrote;
#   - the tests of that build (tests/delivered, run by ctest through the
#     emulator): the module imports and exports exactly its written set (the
#     same check as on the host); C programs linked with the C compiler and
#     no C++ runtime round-trip data through the module into a frame that the
#     host's `zstd -t` accepts, and convert code pages, failing cleanly (null,
#     no crash) when glibc's iconv modules are missing, as on Android.
# Usage: scripts/aarch64-check.sh   (exits non-zero on any failure)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build/aarch64-static"

# The cross toolchain, the emulator, the arm64 -dev packages and the peers.
bash "$root/scripts/setup.sh" cross

cd "$root"
cmake --preset aarch64-static >/dev/null
cmake --build --preset aarch64-static -j2

wendle="$build/cli/wendle"
module="$build/stream_zstd/ek_stream_zstd.o"
fail() {
    echo "aarch64-check: FAILED: $*" >&2
    exit 1
}

kind=$(file -b "$wendle")
echo "wendle: $kind"
[[ $kind == *"ARM aarch64"* && $kind == *"statically linked"* ]] ||
    fail "wendle is not a statically linked aarch64 program"
kind=$(file -b "$module")
echo "ek_stream_zstd.o: $kind"
[[ $kind == *"ARM aarch64"* && $kind == *relocatable* ]] ||
    fail "ek_stream_zstd.o is not an aarch64 relocatable object"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
run() { qemu-aarch64-static "$@"; }

# Text and binary, a few MB, with a tail that is not a multiple of any buffer.
{
    cat /usr/share/common-licenses/* 2>/dev/null || true
    head -c 2000000 "$(command -v cmake)"
    head -c 12345 /dev/urandom
} >"$work/sample.bin"
cp "$work/sample.bin" "$work/original"

(cd "$work" && run "$wendle" -9 sample.bin >wendle.log) || fail "compressing (see $work/wendle.log)"
gzip -t "$work/sample.bin.gz" || fail "gzip -t rejects what wendle wrote"
mkdir "$work/out"
(cd "$work" && run "$wendle" -x -d out sample.bin.gz >>wendle.log) || fail "extracting"
cmp "$work/original" "$work/out/sample.bin" || fail "extracted bytes differ"
gzip -9 -c "$work/original" >"$work/peer.gz"
(cd "$work" && run "$wendle" -x -d out peer.gz >>wendle.log) || fail "extracting gzip's file"
cmp "$work/original" "$work/out/peer" || fail "gzip's file extracted to different bytes"
echo "wendle under qemu: compressed $(stat -c %s "$work/original") bytes to" \
    "$(stat -c %s "$work/sample.bin.gz") and extracted them back"

# The module's symbols and the C programs, through the emulator.
ctest --preset aarch64-static || fail "tests of the aarch64 build"
echo "aarch64-check: all passed"
