#!/usr/bin/env bash
# Builds the 64-bit ARM deliverables with the `aarch64-static` preset (a
# statically linked wendle and the ek_stream_zstd.o module) and checks them
# under qemu-aarch64-static:
#   - `file` reports both as aarch64, wendle as statically linked, and the
#     module imports nothing but libzstd, ek_stream_read/ek_stream_write and
#     malloc/free/memset;
#   - wendle compresses and extracts a file (text and binary) back to the
#     same bytes, its output passes the host's `gzip -t`, and it extracts
#     what the host's gzip wrote;
#   - a small program linked statically with ek_stream_zstd.o round-trips
#     data through a zstd file that the host's `zstd -t` accepts;
#   - the code-page conversion of the static build fails cleanly (null, no
#     crash) when glibc's iconv modules are missing, as on Android.
# Usage: scripts/aarch64-check.sh   (exits non-zero on any failure)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build/aarch64-static"
cross=aarch64-linux-gnu

# The cross toolchain, the emulator and the arm64 -dev packages.
need=()
for tool in $cross-gcc $cross-g++ qemu-aarch64-static file gzip zstd; do
    command -v "$tool" >/dev/null || need+=("$tool")
done
for lib in libz.a libzstd.a libcrypto.a; do
    [ -e "/usr/lib/$cross/$lib" ] || need+=("$lib")
done
if [ ${#need[@]} -gt 0 ]; then
    echo "aarch64-check: missing ${need[*]}; installing the Debian packages"
    dpkg --print-foreign-architectures | grep -qx arm64 || dpkg --add-architecture arm64
    apt-get update -qq
    apt-get install -y -qq gcc-$cross g++-$cross qemu-user-static file gzip zstd \
        zlib1g-dev:arm64 libzstd-dev:arm64 libssl-dev:arm64
fi

cd "$root"
cmake --preset aarch64-static >/dev/null
cmake --build "$build" -j2 --target wendle ek_stream_zstd ek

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

# The module imports libzstd, the two stream functions and malloc, free and
# memset, nothing else (no C++ runtime, no other C library function).
imports=$($cross-nm -u "$module" | awk '{print $2}')
others=$(echo "$imports" | grep -v -E '^(ZSTD_[A-Za-z0-9_]+|ek_stream_read|ek_stream_write|malloc|free|memset)$' || true)
[ -z "$others" ] || fail "ek_stream_zstd.o also imports: $(echo $others)"
echo "ek_stream_zstd.o imports: $(echo $imports)"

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

# The zstd module, linked as delivered: the object beside the stream layer.
cat >"$work/zstd_check.c" <<'EOF'
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include "ek/ek_stream_os.h"
#include "ek/ek_stream_zstd.h"

static int pass(const char *path, int writing, unsigned char *data, int size) {
    ek_stream *file = ek_stream_os_create(NULL);
    ek_stream *z = ek_stream_zstd_create(NULL);
    int ok = file && z &&
             ek_stream_os_open(file, path, writing ? EK_OPEN_MODE_WRITE | EK_OPEN_MODE_CREATE
                                                   : EK_OPEN_MODE_READ) == EK_OK &&
             ek_stream_zstd_open(z, "", writing ? EK_OPEN_MODE_WRITE : EK_OPEN_MODE_READ) == EK_OK;
    if (ok) {
        ek_stream_set_base(z, file);
        if (writing) {
            ok = ek_stream_write(z, data, size) == size;
        } else {
            int got = 0, n;
            while ((n = ek_stream_read(z, data + got, size + 1 - got)) > 0) got += n;
            ok = n == 0 && got == size;
        }
        ok = ek_stream_zstd_close(z) == EK_OK && ok;
        ok = ek_stream_os_close(file) == EK_OK && ok;
    }
    ek_stream_zstd_delete(&z);
    ek_stream_os_delete(&file);
    return ok;
}

int main(int argc, char **argv) {
    if (argc != 2) return 2;
    enum { kSize = 300000 };
    unsigned char *data = malloc(kSize), *back = malloc(kSize + 1);
    for (int i = 0; i < kSize; i++) data[i] = (unsigned char)((i * 7 + i / 1000) % 251);
    if (!pass(argv[1], 1, data, kSize) || !pass(argv[1], 0, back, kSize)) return 1;
    return memcmp(data, back, kSize) == 0 ? 0 : 1;
}
EOF
zstd_lib=$(sed -n 's/^ZSTD_LIBRARY:FILEPATH=//p' "$build/CMakeCache.txt")
$cross-gcc -static -O2 -I"$root/include" "$work/zstd_check.c" "$module" "$build/libek.a" \
    "$zstd_lib" -lstdc++ -o "$work/zstd_check"
run "$work/zstd_check" "$work/check.zst" || fail "zstd module round trip under qemu"
zstd -q -t "$work/check.zst" || fail "zstd -t rejects what the module wrote"
echo "ek_stream_zstd.o under qemu: round trip ok, zstd -t accepts the frame"

# Code-page conversion. A static glibc loads its iconv modules from the
# target's /usr/lib/$cross/gconv at run time; where they are missing (Android,
# or a different C library) the conversion must give null, never crash.
cat >"$work/utf8_check.c" <<'EOF'
#include <stdio.h>
#include "ek/ek_os.h"
int main(void) {
    static const struct { int page; const char *in; } cases[] = {
        {437, "\x82t\x82"}, {932, "\x82\xa0"}, {936, "\xc4\xe3"},
        {950, "\xa4\xa4"},  {65001, "caf\xc3\xa9"}, {65001, "\xff"},
    };
    for (unsigned i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        char *out = ek_os_utf8_string_create(cases[i].in, cases[i].page);
        printf("%d:%s\n", cases[i].page, out ? out : "(null)");
        ek_os_utf8_string_delete(&out);
    }
    return 0;
}
EOF
$cross-gcc -static -O2 -I"$root/include" "$work/utf8_check.c" "$build/libek.a" -lstdc++ \
    -o "$work/utf8_check"
with_modules=$(run "$work/utf8_check") || fail "code-page check crashed"
echo "code pages, iconv modules present: $(echo $with_modules)"
[[ $with_modules == *"65001:café"* && $with_modules == *"65001:(null)"* ]] ||
    fail "UTF-8 to UTF-8 conversion"
mkdir "$work/no-gconv"
if unshare --mount true 2>/dev/null; then
    without=$(unshare --mount sh -c "mount --bind '$work/no-gconv' /usr/lib/$cross/gconv &&
                                     qemu-aarch64-static '$work/utf8_check'") ||
        fail "code-page check crashed without iconv modules"
    echo "code pages, iconv modules missing: $(echo $without)"
    for page in 437 932 936 950; do
        [[ $without == *"$page:(null)"* ]] || fail "code page $page without iconv modules"
    done
    [[ $without == *"65001:café"* ]] || fail "UTF-8 needs no iconv module"
else
    echo "code pages, iconv modules missing: not checked (no mount namespace here)"
fi
echo "aarch64-check: all passed"
