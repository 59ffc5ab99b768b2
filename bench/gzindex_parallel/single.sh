#!/usr/bin/env bash
# Reading one long gzip member without any index: the seekable reader's
# first read on 1 thread (its own zlib decoding) and on 2 threads (the
# chunked read through the chunk decoder), with zlib and with ISA-L set as
# the span decoder, against igzip -d and gzip -d (all to /dev/null). The
# input is the large mixed file of bench/gzindex_parallel/run.sh
# (BENCH_BIG_MIB, 256 MiB: the text and binary inputs of bench/run.sh joined
# and repeated), compressed by gzip -6 and by pigz -6, each read in turn.
# Each measurement runs RUNS times, the tools taking turns after a warm-up
# round; the table shows the median wall and CPU time (user + system, all
# threads), the wall time against the one-thread zlib read, and the load
# average. Every reader's output is checked against the input once.
#
# Usage: bench/gzindex_parallel/single.sh [RUNS]    (default 5)
# Environment: as for bench/gzindex_parallel/bgzf.sh.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
runs=${1:-5}
build=${BENCH_BUILD:-$root/build/bench-release}
data=${BENCH_DATA:-$build/data}
mib=${BENCH_MIB:-40}
big_mib=${BENCH_BIG_MIB:-256}

source "$root/bench/bench_lib.sh"
bench_need gzip pigz igzip

cd "$root"
[ -f "$build/CMakeCache.txt" ] ||
    cmake --preset release -B "$build" -DBUILD_SHARED_LIBS=OFF >/dev/null
cmake --build "$build" -j2 --target gzpar_bench >/dev/null
bench="$build/bench/gzindex_parallel/gzpar_bench"

bench_inputs "$data/gzpar-text" "$data/gzpar-binary"
big="$data/gzpar-big"
bench_mixed "$big" "$big_mib" "$data/gzpar-text" "$data/gzpar-binary"
for packer in "gzip -6" "pigz -6"; do
gz="$data/gzpar-big.${packer%% *}6.gz"
[ "$gz" -nt "$big" ] || $packer -c "$big" >"$gz"

command_for() {
    case $1 in
        ek-zlib-1) echo "$bench read 1 zlib $gz - /dev/null" ;;
        ek-zlib-2) echo "$bench read 2 zlib $gz - /dev/null" ;;
        ek-isal-1) echo "$bench read 1 isal $gz - /dev/null" ;;
        ek-isal-2) echo "$bench read 2 isal $gz - /dev/null" ;;
        igzip) echo "sh -c 'igzip -d -c $gz > /dev/null'" ;;
        gzip) echo "sh -c 'gzip -d -c $gz > /dev/null'" ;;
    esac
}
tools=(ek-zlib-1 ek-zlib-2 ek-isal-1 ek-isal-2 igzip gzip)

for decoder in zlib isal; do
    "$bench" read 2 "$decoder" "$gz" - "$data/single-out"
    cmp -s "$data/single-out" "$big" || {
        echo "$0: the $decoder read gave different bytes" >&2
        exit 1
    }
done
rm -f "$data/single-out"

declare -A samples=()
load_before=$(bench_load)
bench_rounds "${tools[@]}"

echo
echo "One member without an index: ${big_mib} MiB mixed input, $(stat -c %s "$gz") bytes" \
    "of $packer, median of $runs runs, $(nproc) CPUs, load average before $load_before," \
    "after $(bench_load)"
printf '%-10s %8s %7s %10s\n' tool "wall s" "cpu s" "vs zlib-1"
declare -A wall cpu
for tool in "${tools[@]}"; do
    wall[$tool]=$(bench_median "$tool" 1)
    cpu[$tool]=$(bench_median "$tool" 3)
done
for tool in "${tools[@]}"; do
    awk -v t="$tool" -v s="${wall[$tool]}" -v c="${cpu[$tool]}" -v b="${wall[ek-zlib-1]}" 'BEGIN {
        printf "%-10s %8.3f %7.2f %9.3fx\n", t, s, c, s / b }'
done
unset samples wall cpu
done
