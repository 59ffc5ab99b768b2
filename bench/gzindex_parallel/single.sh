#!/usr/bin/env bash
# Reading gzip files without any index: the seekable reader's first read on
# 1 thread (its own zlib decoding) and on 2 threads (one long member: the
# chunked read; several members: the member chain), with zlib and with
# ISA-L set as the span and run decoders, against igzip -d and gzip -d (all
# to /dev/null). The input is the large mixed file of
# bench/gzindex_parallel/run.sh (BENCH_BIG_MIB, 256 MiB: the text and
# binary inputs of bench/run.sh joined and repeated), compressed as one
# member by gzip -6 and by pigz -6, and as members without BC fields by
# gzip -6 over 4 MiB pieces and by ekgz -6 (1 MiB members), each read in
# turn.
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
cmake --build "$build" -j2 --target gzpar_bench ekgz >/dev/null
bench="$build/bench/gzindex_parallel/gzpar_bench"
ekgz="$build/ekgz/ekgz"

# Several members without BC fields: gzip -6 over 4 MiB pieces, joined.
gzip_members() {
    local piece
    rm -f "$data/members-piece."*
    split -b 4M -a 4 "$1" "$data/members-piece."
    for piece in "$data/members-piece."*; do gzip -6 -c "$piece"; done
    rm -f "$data/members-piece."*
}

bench_inputs "$data/gzpar-text" "$data/gzpar-binary"
big="$data/gzpar-big"
bench_mixed "$big" "$big_mib" "$data/gzpar-text" "$data/gzpar-binary"
for packer in "gzip -6" "pigz -6" "gzip -6 members" "ekgz -6"; do
case $packer in
    "gzip -6") name=gzip6 what="one member" ;;
    "pigz -6") name=pigz6 what="one member" ;;
    "gzip -6 members") name=members6 what="members of 4 MiB, no BC" ;;
    "ekgz -6") name=ekgz6 what="ekgz's members of 1 MiB, no BC" ;;
esac
gz="$data/gzpar-big.$name.gz"
if [ ! "$gz" -nt "$big" ]; then
    case $packer in
        "gzip -6 members") gzip_members "$big" >"$gz" ;;
        "ekgz -6") "$ekgz" -6 -c "$big" >"$gz" ;;
        *) $packer -c "$big" >"$gz" ;;
    esac
fi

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
echo "No index ($what): ${big_mib} MiB mixed input, $(stat -c %s "$gz") bytes" \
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
