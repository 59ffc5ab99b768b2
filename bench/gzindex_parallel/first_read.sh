#!/usr/bin/env bash
# The first read of one long gzip member without an index, side by side:
# the seekable reader on 1 and 2 threads with zlib's decoders and with
# ISA-L's (span and run decoders), ekgz -d on 1 thread (-p1) and on 2
# (-p2, which reads on one when the machine has no CPU free), against
# igzip -d, all to /dev/null. Inputs: the large mixed file of
# bench/gzindex_parallel/run.sh (BENCH_BIG_MIB, 256 MiB) compressed by
# gzip -6 and by pigz -6, and its first 64 MiB by gzip -6. Then ekgz -d -p1
# and -p2 on the gzip -6 file while two busy programs (yes) hold the CPUs.
# Each measurement runs RUNS times, the tools taking turns after a warm-up
# round; the table shows the medians of wall, CPU (user + system, all
# threads) and system time, minor page faults and peak resident size, and
# the wall time against the one-thread zlib read. Every reader's output is
# checked against the input once.
#
# Usage: bench/gzindex_parallel/first_read.sh [RUNS]    (default 5)
# Environment: as for bench/gzindex_parallel/single.sh.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
runs=${1:-5}
build=${BENCH_BUILD:-$root/build/bench-release}
data=${BENCH_DATA:-$build/data}
mib=${BENCH_MIB:-40}
big_mib=${BENCH_BIG_MIB:-256}

source "$root/bench/bench_lib.sh"
bench_need gzip pigz igzip yes

cd "$root"
[ -f "$build/CMakeCache.txt" ] ||
    cmake --preset release -B "$build" -DBUILD_SHARED_LIBS=OFF >/dev/null
cmake --build "$build" -j2 --target gzpar_bench ekgz >/dev/null
bench="$build/bench/gzindex_parallel/gzpar_bench"
ekgz="$build/ekgz/ekgz"

bench_inputs "$data/gzpar-text" "$data/gzpar-binary"
big="$data/gzpar-big"
bench_mixed "$big" "$big_mib" "$data/gzpar-text" "$data/gzpar-binary"
small="$data/gzpar-64"
[ "$(stat -c %s "$small" 2>/dev/null || echo 0)" = $((64 << 20)) ] ||
    head -c $((64 << 20)) "$big" >"$small"

command_for() {
    case $1 in
        ek-zlib-1) echo "$bench read 1 zlib $gz - /dev/null" ;;
        ek-zlib-2) echo "$bench read 2 zlib $gz - /dev/null" ;;
        ek-isal-1) echo "$bench read 1 isal $gz - /dev/null" ;;
        ek-isal-2) echo "$bench read 2 isal $gz - /dev/null" ;;
        ekgz-p1) echo "$ekgz -d -c -p1 $gz" ;;
        ekgz-p2) echo "$ekgz -d -c -p2 $gz" ;;
        igzip) echo "sh -c 'igzip -d -c $gz > /dev/null'" ;;
    esac
}

# table TITLE TOOL...: the medians of samples[TOOL], against the first tool.
table() {
    local title=$1 tool
    shift
    echo
    echo "$title; median of $runs runs, $(nproc) CPUs, load average before" \
        "$load_before, after $(bench_load)"
    printf '%-10s %8s %7s %7s %8s %8s %9s\n' tool "wall s" "cpu s" "sys s" faults "MiB" "vs first"
    local base
    base=$(bench_median "$1" 1)
    for tool in "$@"; do
        awk -v t="$tool" -v s="$(bench_median "$tool" 1)" -v c="$(bench_median "$tool" 3)" \
            -v y="$(bench_median "$tool" 4)" -v f="$(bench_median "$tool" 5)" \
            -v k="$(bench_median "$tool" 2)" -v b="$base" 'BEGIN {
            printf "%-10s %8.3f %7.2f %7.2f %8d %8.1f %8.3fx\n", t, s, c, y, f, k / 1024, s / b }'
    done
}

gz_of() {
    local gz=$data/$2.gz
    [ "$gz" -nt "$1" ] || $3 -c "$1" >"$gz"
    echo "$gz"
}

tools=(ek-zlib-1 ek-zlib-2 ek-isal-1 ek-isal-2 igzip ekgz-p1 ekgz-p2)
for input in "big gzip" "big pigz" "small gzip"; do
    case $input in
        "big gzip") gz=$(gz_of "$big" gzpar-big.gzip6 "gzip -6") source=$big ;;
        "big pigz") gz=$(gz_of "$big" gzpar-big.pigz6 "pigz -6") source=$big ;;
        "small gzip") gz=$(gz_of "$small" gzpar-64.gzip6 "gzip -6") source=$small ;;
    esac
    for tool in zlib isal ekgz; do
        if [ $tool = ekgz ]; then
            "$ekgz" -d -c -p2 "$gz" >"$data/first-out"
        else
            "$bench" read 2 $tool "$gz" - "$data/first-out"
        fi
        cmp -s "$data/first-out" "$source" || {
            echo "$0: the $tool read of $gz gave different bytes" >&2
            exit 1
        }
    done
    rm -f "$data/first-out"
    declare -A samples=()
    load_before=$(bench_load)
    bench_rounds "${tools[@]}"
    title="One member without an index: $(stat -L -c %s "$source") bytes,"
    table "$title $(stat -c %s "$gz") of ${input#* } -6" "${tools[@]}"
    unset samples
done

# ekgz -d under two busy programs: its choice of threads must not cost.
gz=$(gz_of "$big" gzpar-big.gzip6 "gzip -6")
yes >/dev/null &
busy1=$!
yes >/dev/null &
busy2=$!
trap 'kill "$busy1" "$busy2" 2>/dev/null || true' EXIT
sleep 2
declare -A samples=()
load_before=$(bench_load)
bench_rounds ekgz-p1 ekgz-p2
table "ekgz -d with two busy programs running: $(stat -c %s "$gz") bytes of gzip -6" \
    ekgz-p1 ekgz-p2
kill "$busy1" "$busy2" 2>/dev/null || true
